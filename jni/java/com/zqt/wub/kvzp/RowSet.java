package com.zqt.wub.kvzp;

/** The rows passed to a provider in one service call. */
public class RowSet {
    long pointer;
    public Row[] rows;
    /** Set when a service call reported information on some cell. */
    public boolean rowSetHasInfo;

    public RowSet() {
        rows = new Row[0];
    }

    public RowSet(Row... rows) {
        this.rows = rows;
    }

    /** Native blocks of every field, row and the set. */
    void store() {
        for (Row r : rows) {
            r.store();
        }
        toC();
    }

    void load() {
        for (Row r : rows) {
            r.load();
        }
        toJava();
    }

    /** Releases the native blocks of the set, its rows and their fields. */
    public void release() {
        free();
        for (Row r : rows) {
            r.release();
        }
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
