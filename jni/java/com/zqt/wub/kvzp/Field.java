package com.zqt.wub.kvzp;

/**
 * One cell of a row: a value of a field's data type. Character values are
 * Strings; the CHAR forms travel as UTF-8, the WCHAR forms as UTF-16, in a
 * source buffer of sourceSize bytes (the VARCHAR forms' 2-byte length and
 * the terminated forms' terminator included). After a service the masked
 * value is back in source: exactly what the provider wrote, at most
 * sourceSize bytes in the field's form. A cell of a column the provider
 * writes whose row or cell failed, whose row the provider did not reach or
 * that the provider left unwritten comes back with a null source, its
 * errorCode and its errorMessage; the columns the provider only reads keep
 * their values. A value the cell cannot carry (longer than sourceSize, with
 * a zero character, or not valid UTF-16) is refused by toC without an
 * exception: the cell fails with 1609 or 22 and comes back with a null
 * source, and its row fails and is left out of the provider's rows; so is a
 * cell whose id is not its field definition's data type, one whose id is
 * not one of the text types below and whose source is not null, and one
 * whose source is neither null nor a String (49). A null source of any
 * type carries the null flag: a column of another type that the provider
 * only reads (beside the columns it masks) takes its nulls. A value a swap brings from a larger cell
 * that does not fit this one fails the cell with 1609, and the other cells
 * of its row with -1; it is never cut. After a service call errorMessage is
 * that call's text for the cell, or null.
 */
public class Field {
    public static final int CHAR = 1;
    public static final int VARCHAR = 2;
    public static final int VARCHAR_SZ = 3;
    public static final int WCHAR = 4;
    public static final int WVARCHAR = 5;
    public static final int WVARCHAR_SZ = 6;
    public static final int DATETIME_SZ = 17;
    public static final int DATETIME_WSZ = 18;
    public static final int DATETIME_CHAR = 25;
    public static final int DATETIME_VARCHAR = 26;
    public static final int DATETIME_WCHAR = 27;
    public static final int DATETIME_WVARCHAR = 28;

    long pointer;
    /** The data type (the field definition's). */
    public int id;
    public int sourceSize;
    public Object source;
    public int destinationSize;
    public Object destination;
    public int errorCode;
    public String errorMessage;

    public Field() {
    }

    public Field(int id, Object source, int sourceSize) {
        this.id = id;
        this.source = source;
        this.sourceSize = sourceSize;
    }

    /** Builds or refills the native cell from the fields. */
    public native void toC();

    /** Reads the native cell back into the fields. */
    public native void toJava();

    /** Releases the native cell. */
    public native void free();
}
