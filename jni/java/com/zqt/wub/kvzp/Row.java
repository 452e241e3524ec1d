package com.zqt.wub.kvzp;

/** One row of fields. */
public class Row {
    long pointer;
    public boolean hasError;
    public Field[] fields;

    public Row() {
        fields = new Field[0];
    }

    public Row(Field... fields) {
        this.fields = fields;
    }

    /** Native blocks of the fields, then of the row. */
    void store() {
        for (Field f : fields) {
            f.toC();
        }
        toC();
    }

    void load() {
        for (Field f : fields) {
            f.toJava();
        }
        toJava();
    }

    /** Releases the native blocks of the row and its fields. */
    public void release() {
        free();
        for (Field f : fields) {
            f.free();
        }
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
