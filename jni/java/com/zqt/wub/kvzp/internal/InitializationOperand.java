package com.zqt.wub.kvzp.internal;

/** One operand: an id with an integer or a string value, and an optional name. */
public class InitializationOperand {
    long pointer;
    public int parameterId;
    public String parameterName;
    public int iValue;
    /** When set, the value is this string rather than iValue. */
    public String sValue;

    public InitializationOperand() {
    }

    public InitializationOperand(int parameterId, int value) {
        this.parameterId = parameterId;
        this.iValue = value;
    }

    public InitializationOperand(int parameterId, String value) {
        this.parameterId = parameterId;
        this.sValue = value;
    }

    public native void toC();

    public native void toJava();

    public native void free();
}
