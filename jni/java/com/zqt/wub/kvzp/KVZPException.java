package com.zqt.wub.kvzp;

/** A failure of the masking library: its message and its code. */
public class KVZPException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;

    public KVZPException(String message, int code) {
        super(message);
        this.code = code;
    }

    /** The library's code: a message number of the catalogue, or -1. */
    public int getCode() {
        return code;
    }

    @Override
    public String toString() {
        return getClass().getName() + ": " + getMessage() + " (" + code + ")";
    }
}
