package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;

import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** The debug log, in a JVM of its own: progress lines only, never values. */
class DebugLogTest {
    private static final String CARD = "4111111111111112";

    /** Masks one invalid card with the debug flag given; prints "done". */
    public static void main(String[] args) {
        KVZP kvzp = new KVZP(Boolean.parseBoolean(args[0]));
        FrameworkDefinition fw = new FrameworkDefinition();
        fw.initializationOperands.add(new InitializationOperand(Binding.RETURN_WARNINGS, 1));
        kvzp.initializeFramework(fw);
        fw.release();
        ServiceDefinition def = kvzp.parse("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
        NativeProvider provider = new NativeProvider(def, false);
        Field f = new Field(Field.VARCHAR_SZ, CARD, 20);
        RowSet rows = new RowSet(new Row(f));
        provider.service(rows);
        provider.terminate();
        rows.release();
        def.release();
        kvzp.terminateFramework();
        kvzp.destroy();
        System.out.println("done");
    }

    private static String run(boolean debug) throws Exception {
        String classPath = new File(KVZP.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                + File.pathSeparator
                + new File(DebugLogTest.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        ProcessBuilder pb = new ProcessBuilder(java, "-XX:-UsePerfData", "-cp", classPath, DebugLogTest.class.getName(),
                Boolean.toString(debug));
        pb.redirectErrorStream(true);
        Process p = pb.start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), out);
        return out;
    }

    @Test
    void writesProgressButNoValuesAndNothingWhenOff() throws Exception {
        String on = run(true);
        assertTrue(on.contains("initializeFramework0: Invoking 'Provider_FrmwInit'...\n"), on);
        assertTrue(on.contains("serviceProvider0: Result is -2"), on);
        assertTrue(on.contains("Row Number: 1"), on);
        assertFalse(on.contains(CARD), on);
        assertFalse(on.contains("1112"), on);
        assertEquals("done\n", run(false));
    }
}
