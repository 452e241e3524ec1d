package com.zqt.wub.kvzp;

/**
 * A failure of the masking library: the fixed text of the step that failed,
 * its code, and the formatted message that the failing step recorded (the
 * parser's message with its position, the framework's or provider's text)
 * when there is one.
 */
public class KVZPException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;
    private final String detail;

    public KVZPException(String message, int code) {
        this(message, code, null);
    }

    public KVZPException(String message, int code, String detail) {
        super(message);
        this.code = code;
        this.detail = detail;
    }

    /** The library's code: a message number of the catalogue, or -1. */
    public int getCode() {
        return code;
    }

    /** The formatted message of the failing step, or null when there is none. */
    public String getDetail() {
        return detail;
    }

    @Override
    public String toString() {
        return getClass().getName() + ": " + getMessage() + " (" + code + ")"
                + (detail != null ? ": " + detail : "");
    }
}
