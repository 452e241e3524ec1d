package com.zqt.wub.kvzp.internal;

import java.util.ArrayList;

/** Operands of the framework start (library and message directories, warnings). */
public class FrameworkDefinition {
    long pointer;
    public ArrayList<InitializationOperand> initializationOperands = new ArrayList<>();

    /** Native blocks of the operands, then of the definition. */
    public void store() {
        for (InitializationOperand op : initializationOperands) {
            op.toC();
        }
        toC();
    }

    /** Releases the native blocks of the definition and its operands. */
    public void release() {
        free();
        for (InitializationOperand op : initializationOperands) {
            op.free();
        }
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
