package com.zqt.wub.kvzp.internal;

import java.util.ArrayList;

/**
 * A service request: the provider code, its operands and its field
 * definitions. Its native blocks are written and released under its lock
 * (load, store, release), so that threads may share it.
 */
public class ServiceDefinition {
    long pointer;
    public boolean copyToDestination;
    public ArrayList<InitializationOperand> initializationOperands = new ArrayList<>();
    public ArrayList<FieldDefinition> fieldDefinitions = new ArrayList<>();
    /** The provider code, or a user provider library's file name. */
    public String serviceId;

    /**
     * Takes over what a parse left in the native block: its operands and
     * field definitions replace (and release) those held before. Without a
     * new parse the lists stay as they are.
     */
    public synchronized void load() {
        ArrayList<InitializationOperand> oldOperands = new ArrayList<>(initializationOperands);
        ArrayList<FieldDefinition> oldFields = new ArrayList<>(fieldDefinitions);
        initializationOperands.clear();
        fieldDefinitions.clear();
        toJava();
        if (initializationOperands.isEmpty() && fieldDefinitions.isEmpty()) {
            initializationOperands.addAll(oldOperands);
            fieldDefinitions.addAll(oldFields);
            return;
        }
        for (InitializationOperand op : oldOperands) {
            op.free();
        }
        for (FieldDefinition fd : oldFields) {
            fd.free();
        }
        for (InitializationOperand op : initializationOperands) {
            op.toJava();
        }
        for (FieldDefinition fd : fieldDefinitions) {
            fd.toJava();
        }
    }

    /** Native blocks of the operands and field definitions, then of the definition. */
    public synchronized void store() {
        for (InitializationOperand op : initializationOperands) {
            op.toC();
        }
        for (FieldDefinition fd : fieldDefinitions) {
            fd.toC();
        }
        toC();
    }

    /** Releases the native blocks of the definition, its operands and field definitions. */
    public synchronized void release() {
        free();
        for (InitializationOperand op : initializationOperands) {
            op.free();
        }
        for (FieldDefinition fd : fieldDefinitions) {
            fd.free();
        }
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
