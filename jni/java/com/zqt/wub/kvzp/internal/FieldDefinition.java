package com.zqt.wub.kvzp.internal;

/** One column of a service request: data type, sizes and name. */
public class FieldDefinition {
    long pointer;
    /** The data type code. */
    public int id;
    public int length;
    public int precision;
    public int scale;
    public String columnName;

    public FieldDefinition() {
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
