package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/**
 * What a caller sees of failing cells: a refused value fails its own row
 * only, every entry of the error list is read after every call, error
 * texts hide the values of the data unless asked, and a start that fails
 * names its tokens.
 */
class CellErrorsTest {
    private static final int ERROR_LIMIT = 4115;
    private static final String CCN = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)";
    private static final String CARD = "4111111111111111";
    private static final String MASKED = "4111128769021319";

    @Test
    void aRefusedValueFailsItsOwnRowAndTheOthersAreMasked() {
        // {value, sourceSize, code}
        Object[][] cases = {
            {"41111111111111111111111", 20, 1609},  // longer than sourceSize
            {"4111\u0000111111111111", 20, 22},      // a zero character
            {CARD + "\ud800", 20, 22},              // a lone surrogate
        };
        for (Object[] c : cases) {
            Field before = new Field(Field.VARCHAR_SZ, CARD, 20);
            Field refused = new Field(Field.VARCHAR_SZ, c[0], (int) c[1]);
            Field after = new Field(Field.VARCHAR_SZ, CARD, 20);
            Row refusedRow = Binding.row(refused);
            RowSet rows = new RowSet(Binding.row(before), refusedRow, Binding.row(after));
            Binding.mask(CCN, rows);  // no exception
            String name = "code " + c[2];
            assertNull(refused.source, name);
            assertEquals((int) c[2], refused.errorCode, name);
            assertNotNull(refused.errorMessage, name);
            assertTrue(refusedRow.hasError, name);
            assertEquals(MASKED, before.source, name);
            assertEquals(0, before.errorCode, name);
            assertEquals(MASKED, after.source, name);
            assertEquals(0, after.errorCode, name);
            rows.release();
        }
    }

    @Test
    void everyEntryOfACallIsReadWhateverTheirNumber() {
        // The limit counts the entries the list holds: an entry left from the
        // first call would stop the second before its only row.
        final int failing = 70_000;
        final int limit = 65_536;
        ServiceDefinition def = Binding.get().parse(CCN);
        def.initializationOperands.add(new InitializationOperand(ERROR_LIMIT, limit));
        NativeProvider provider = new NativeProvider(def, true);
        Row[] bad = new Row[failing];
        for (int i = 0; i < failing; ++i) {
            bad[i] = Binding.row(new Field(Field.VARCHAR_SZ, "4111111111111112", 24));
        }
        RowSet first = new RowSet(bad);
        provider.service(first);
        for (int i = 0; i < failing; ++i) {
            Field f = bad[i].fields[0];
            assertNull(f.source, "row " + (i + 1));
            if (i < limit) {
                assertEquals(4138, f.errorCode, "row " + (i + 1));
                assertTrue(f.errorMessage != null && f.errorMessage.contains("Check digit"),
                        "row " + (i + 1) + ": " + f.errorMessage);
            } else {
                assertNotEquals(0, f.errorCode, "row " + (i + 1));  // past the limit: never reached
            }
        }
        first.release();

        Field clean = new Field(Field.VARCHAR_SZ, CARD, 24);
        RowSet second = new RowSet(Binding.row(clean));
        provider.service(second);
        assertEquals(MASKED, clean.source);
        assertEquals(0, clean.errorCode);
        assertNull(clean.errorMessage);
        second.release();
        provider.terminate();
        def.release();
    }

    /** Masks the rows through a new instance that shows values or not. */
    private static void mask(String specification, RowSet rows, boolean showValues) {
        ServiceDefinition def = Binding.get().parse(specification);
        NativeProvider provider = new NativeProvider(def, true, showValues);
        try {
            provider.service(rows);
        } finally {
            provider.terminate();
            def.release();
        }
    }

    @Test
    void errorTextsHideTheValuesOfTheDataUnlessAsked() {
        // {specification, data type, value, sourceSize, the text around the value}
        Object[][] cases = {
            {"PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=\"SSN\", DT=CHAR, LEN=11)", Field.CHAR, "666-12-3456", 11,
                "National ID"},
            {"PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)",
                Field.DATETIME_CHAR, "1961-13-45", 10, "timestamp value"},
        };
        for (Object[] c : cases) {
            String value = (String) c[2];
            for (boolean show : new boolean[] {false, true}) {
                Field f = new Field((int) c[1], value, (int) c[3]);
                RowSet rows = new RowSet(Binding.row(f));
                mask((String) c[0], rows, show);
                assertNotEquals(0, f.errorCode, value);
                String text = f.errorMessage;
                assertTrue(text != null && text.contains((String) c[4]), text);
                String bare = value.replace("-", "");
                if (show) {
                    assertTrue(text.contains(value) || text.contains(bare), text);
                } else {
                    assertFalse(text.contains(value) || text.contains(bare), text);
                    assertTrue(text.contains("<value>"), text);
                }
                rows.release();
            }
        }
    }

    @Test
    void aFailedStartNamesTheTokensOfItsMessage() {
        String db = System.getProperty("kvzp.test.lookupdb");
        Assumptions.assumeTrue(db != null, "no lookup table given");
        ServiceDefinition def = Binding.get().parse("PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, "
                + "LIB=ORACLE, CONN=\"" + db + "\", USER=scott, PASS=tiger, "
                + "FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=11)");
        def.fieldDefinitions.get(1).columnName = "OTHER";  // the replacement field is not defined
        def.fieldDefinitions.get(1).toC();
        KVZPException e = assertThrows(KVZPException.class, () -> new NativeProvider(def, true));
        assertEquals("Provider_Init failed", e.getMessage());
        assertNotNull(e.getDetail());
        assertFalse(e.getDetail().contains("UNKNOWN TOKEN"), e.getDetail());
        assertTrue(e.getDetail().contains("FIRST"), e.getDetail());
        def.release();
    }

    @Test
    void aColumnWrittenInATypeWithoutTextIsRefusedAtTheStart() {
        ServiceDefinition def = Binding.get().parse("PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99, "
                + "FLDDEF1=(NAME=A, DT=CHAR, LEN=10), FLDDEF2=(NAME=OUT, DT=INTEGER)");
        KVZPException e = assertThrows(KVZPException.class, () -> new NativeProvider(def, true));
        assertEquals("Provider_Init failed", e.getMessage());
        assertEquals(49, e.getCode());
        assertTrue(e.getDetail() != null && e.getDetail().contains("OUT"), e.getDetail());
        // Nothing of the refused instance stays: the same definition starts again.
        KVZPException again = assertThrows(KVZPException.class, () -> new NativeProvider(def, false));
        assertEquals(49, again.getCode());
        def.release();
    }
}
