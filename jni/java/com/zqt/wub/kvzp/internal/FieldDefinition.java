package com.zqt.wub.kvzp.internal;

/**
 * One column of a service request: data type, sizes, code page, database
 * type and name. A definition started again after its release builds its
 * native blocks from these fields alone, so they carry every attribute.
 */
public class FieldDefinition {
    long pointer;
    /** The data type code. */
    public int id;
    public int length;
    public int precision;
    public int scale;
    /** The code page of the column's text (CP); 0 for none. */
    public int codePage;
    /** The database type character (DBMSTYPE); 0 for none. */
    public int dbmsType;
    public String columnName;

    public FieldDefinition() {
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
