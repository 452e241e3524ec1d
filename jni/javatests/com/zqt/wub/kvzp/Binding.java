package com.zqt.wub.kvzp;

import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/**
 * The binding and the framework as the tests share them: started once per
 * JVM, with warnings returned unless kvzp.test.warnings is "off".
 * Providers and the message file come from KVZPLIBL and KVZPERRL.
 */
final class Binding {
    static final int RETURN_WARNINGS = 4130;

    private static KVZP kvzp;

    private Binding() {
    }

    static synchronized KVZP get() {
        if (kvzp == null) {
            kvzp = new KVZP(false);
            FrameworkDefinition fw = new FrameworkDefinition();
            // A run with kvzp.test.warnings=off starts the framework without them.
            if (!"off".equals(System.getProperty("kvzp.test.warnings"))) {
                fw.initializationOperands.add(new InitializationOperand(RETURN_WARNINGS, 1));
            }
            kvzp.initializeFramework(fw);
            fw.release();
        }
        return kvzp;
    }

    /** A fresh cache (after a test ended it with destroy). */
    static synchronized void renew() {
        kvzp = new KVZP(false);
    }

    /** Parses, starts an instance, masks the rows once, ends the instance. */
    static void mask(String specification, RowSet rows) {
        ServiceDefinition def = get().parse(specification);
        NativeProvider provider = new NativeProvider(def, true);
        try {
            provider.service(rows);
        } finally {
            provider.terminate();
            def.release();
        }
    }

    /** The native block address an object holds (its "pointer" field). */
    static long pointer(Object o) {
        try {
            java.lang.reflect.Field f = o.getClass().getDeclaredField("pointer");
            f.setAccessible(true);
            return f.getLong(o);
        } catch (ReflectiveOperationException e) {
            throw new AssertionError(e);
        }
    }

    static Row row(Field... fields) {
        return new Row(fields);
    }
}
