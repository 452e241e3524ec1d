import com.zqt.wub.kvzp.Field;
import com.zqt.wub.kvzp.KVZP;
import com.zqt.wub.kvzp.KVZPException;
import com.zqt.wub.kvzp.NativeProvider;
import com.zqt.wub.kvzp.Row;
import com.zqt.wub.kvzp.RowSet;
import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/**
 * Masks Spanish DNIs and a date through the Java binding.
 *
 *   javac -cp PREFIX/lib/kvzp.jar MaskValues.java
 *   java -cp PREFIX/lib/kvzp.jar:. MaskValues
 *
 * kvzp.jar loads UJXMODJNI.9.1.so from its own folder; the framework finds
 * the message file and the providers where the suite is installed.
 */
public final class MaskValues {
    /** Framework operand: failing cells get their messages. */
    private static final int RETURN_WARNINGS = 4130;

    public static void main(String[] args) {
        KVZP kvzp = new KVZP();
        FrameworkDefinition framework = new FrameworkDefinition();
        framework.initializationOperands.add(new InitializationOperand(RETURN_WARNINGS, 1));
        kvzp.initializeFramework(framework);
        framework.release();
        try {
            // CHAR values travel as UTF-8 in a buffer of sourceSize bytes.
            Field plain = new Field(Field.CHAR, "1234567L", 8);
            Field nie = new Field(Field.CHAR, "X-1234567-L", 11);
            mask(kvzp, "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)",
                    new RowSet(new Row(plain), new Row(nie)));

            // A refused value keeps its error code and message.
            Field leap = new Field(Field.DATETIME_CHAR, "2020-02-29", 10);
            Field bad = new Field(Field.DATETIME_CHAR, "2021-02-29", 10);
            mask(kvzp, "PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", "
                    + "FLDDEF1=(NAME=BORN, DT=DATETIME_CHAR, LEN=10)", new RowSet(new Row(leap), new Row(bad)));

            // A specification the parser refuses.
            try {
                kvzp.parse("PROVIDER=NID, SWITCH=");
                System.out.println("bad specification accepted");
            } catch (KVZPException e) {
                System.out.println("refused specification: code " + e.getCode());
            }
        } finally {
            kvzp.terminateFramework();
            kvzp.destroy();
        }
    }

    /** Parses the specification, masks the rows once and prints them. */
    private static void mask(KVZP kvzp, String specification, RowSet rows) {
        ServiceDefinition definition = kvzp.parse(specification);
        NativeProvider provider = new NativeProvider(definition, false);
        try {
            provider.service(rows);
            for (Row row : rows.rows) {
                for (Field field : row.fields) {
                    if (field.errorCode == 0) {
                        System.out.println("masked: " + field.source);
                    } else {
                        System.out.println("error " + field.errorCode + ": " + field.errorMessage);
                    }
                }
            }
        } finally {
            provider.terminate();
            definition.release();
            rows.release();
        }
    }
}
