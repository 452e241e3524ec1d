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

    /**
     * A wide value with an unpaired surrogate reaches the provider (the
     * binding passes UTF-16 through) and fails its row there with the
     * conversions' code 22 and its message, as every provider's refusal does.
     */
    @Test
    void affFailsAnUnpairedSurrogateWithItsCodeAndMessage() {
        final String spec = "PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=WCHAR, LEN=40)";
        for (String broken : new String[] {"Hello\ud800World", "Hello World\udc00"}) {
            Field good = new Field(Field.WCHAR, "Hello World", 80);
            Field bad = new Field(Field.WCHAR, broken, 80);
            Row badRow = Binding.row(bad);
            RowSet rows = new RowSet(Binding.row(good), badRow);
            Binding.mask(spec, rows);
            assertNull(bad.source, broken);
            assertEquals(22, bad.errorCode, broken);
            assertTrue(bad.errorMessage != null && bad.errorMessage.contains("unpaired surrogate"), bad.errorMessage);
            assertTrue(badRow.hasError, broken);
            assertEquals(0, good.errorCode, broken);
            assertNotEquals("Hello World", good.source, broken);
            rows.release();
        }
    }

    /** The three swap providers over one swap column PERSON (and CDS's control column GRP). */
    private static final String[] SWAPS = {
        "PROVIDER=DS, SWAP_FIELD=\"PERSON\", SEED=%d, FLDDEF1=(NAME=PERSON, DT=%s, LEN=20)",
        "PROVIDER=DDS, SWAP_FIELD=\"PERSON\", SIZE=3, SEED=%d, FLDDEF1=(NAME=PERSON, DT=%s, LEN=20)",
        "PROVIDER=CDS, SFLD=\"PERSON\", CTL=\"2\", CLASS=\"IDENTITY\", SEED=%d, "
            + "FLDDEF1=(NAME=PERSON, DT=%s, LEN=20), FLDDEF2=(NAME=GRP, DT=VARCHAR_SZ, LEN=4)",
    };

    /** A row of the swap column's cell, with CDS's control cell (one class for all rows). */
    private static Row swapRow(String specification, Field name) {
        return specification.contains("CDS") ? Binding.row(name, new Field(Field.VARCHAR_SZ, "A", 4))
                : Binding.row(name);
    }

    private static java.util.List<String> sorted(java.util.List<String> values) {
        java.util.List<String> copy = new java.util.ArrayList<>(values);
        java.util.Collections.sort(copy);
        return copy;
    }

    @Test
    void aSwapBesideRefusedCellsKeepsEveryValidValueOnce() {
        // Refused cells in several rows: too long, a zero character, a lone surrogate,
        // a data type without text (also for NULL and ""), a source that is not a String.
        // {value, code, data type}
        Object[][] values = {
            {"Alice", 0, Field.VARCHAR_SZ}, {"Bob", 0, Field.VARCHAR_SZ},
            {"Bartholomew-Bartholomew", 1609, Field.VARCHAR_SZ}, {"Carol", 0, Field.VARCHAR_SZ},
            {"Dave", 0, Field.VARCHAR_SZ}, {"Ev\u0000e", 22, Field.VARCHAR_SZ}, {"Frank", 0, Field.VARCHAR_SZ},
            {"Gina\ud800", 22, Field.VARCHAR_SZ}, {"Mallory", 49, 99}, {"Hugo", 0, Field.VARCHAR_SZ},
            {"Ivan", 49, 9 /* INTEGER */}, {null, 49, 99}, {"", 49, 99}, {42, 49, Field.VARCHAR_SZ},
            {new byte[] {'J', 'o'}, 49, Field.CHAR}, {"Judy", 0, Field.VARCHAR_SZ},
        };
        java.util.List<String> valid = new java.util.ArrayList<>();
        for (Object[] v : values) {
            if ((int) v[1] == 0) {
                valid.add((String) v[0]);
            }
        }
        for (String spec : SWAPS) {
            for (int seed = 1; seed <= 6; ++seed) {
                String specification = String.format(spec, seed, "VARCHAR_SZ");
                Field[] cells = new Field[values.length];
                Row[] rows = new Row[values.length];
                for (int i = 0; i < values.length; ++i) {
                    cells[i] = new Field((int) values[i][2], values[i][0], 20);
                    rows[i] = swapRow(specification, cells[i]);
                }
                RowSet set = new RowSet(rows);
                Binding.mask(specification, set);
                java.util.List<String> out = new java.util.ArrayList<>();
                for (int i = 0; i < values.length; ++i) {
                    String name = specification + " row " + (i + 1);
                    int code = (int) values[i][1];
                    if (code != 0) {
                        assertNull(cells[i].source, name);
                        assertEquals(code, cells[i].errorCode, name);
                        assertTrue(rows[i].hasError, name);
                        continue;
                    }
                    assertEquals(0, cells[i].errorCode, name + ": " + cells[i].errorMessage);
                    assertFalse(rows[i].hasError, name);
                    assertNotNull(cells[i].source, name);
                    out.add((String) cells[i].source);
                }
                assertEquals(sorted(valid), sorted(out), specification);
                set.release();
                // The valid rows are swapped as if the refused ones were not there.
                Field[] alone = new Field[valid.size()];
                Row[] aloneRows = new Row[valid.size()];
                for (int i = 0; i < alone.length; ++i) {
                    alone[i] = new Field(Field.VARCHAR_SZ, valid.get(i), 20);
                    aloneRows[i] = swapRow(specification, alone[i]);
                }
                RowSet aloneSet = new RowSet(aloneRows);
                Binding.mask(specification, aloneSet);
                for (int i = 0; i < alone.length; ++i) {
                    assertEquals(alone[i].source, out.get(i), specification + " valid row " + (i + 1));
                }
                aloneSet.release();
            }
        }
    }

    @Test
    void aSwappedValueThatDoesNotFitItsCellFailsItNeverCut() {
        // {data type, sourceSize of the long value's cell, of the short value's cell, long value}
        Object[][] types = {
            {Field.CHAR, 20, 2, "Dorothea"}, {Field.VARCHAR, 22, 4, "Dorothea"},
            {Field.VARCHAR_SZ, 21, 3, "Dorothea"}, {Field.WCHAR, 40, 4, "Dorothea"},
            {Field.WVARCHAR, 42, 6, "Dorothea"}, {Field.WVARCHAR_SZ, 42, 6, "Dorothea"},
            {Field.CHAR, 20, 2, "\u00e9\ud834\udd1e"}, {Field.VARCHAR_SZ, 21, 3, "A\u20ac\u20ac"},
            {Field.WCHAR, 40, 4, "A\ud834\udd1e"},
        };
        String[] typeNames = {"", "CHAR", "VARCHAR", "VARCHAR_SZ", "WCHAR", "WVARCHAR", "WVARCHAR_SZ"};
        for (String spec : SWAPS) {
            for (Object[] t : types) {
                int type = (int) t[0];
                String specification = String.format(spec, 5, typeNames[type]);
                // Two rows swap with each other: the long value cannot go into the small cell.
                Field big = new Field(type, t[3], (int) t[1]);
                Field small = new Field(type, "Al", (int) t[2]);
                Row bigRow = swapRow(specification, big);
                Row smallRow = swapRow(specification, small);
                RowSet set = new RowSet(bigRow, smallRow);
                Binding.mask(specification, set);
                String name = specification;
                assertNull(small.source, name);
                assertEquals(1609, small.errorCode, name);
                assertTrue(small.errorMessage != null && small.errorMessage.contains("does not fit"), name);
                assertTrue(smallRow.hasError, name);
                assertEquals("Al", big.source, name);
                assertEquals(0, big.errorCode, name);
                set.release();
            }
        }
    }

    /** The swap providers over two swap columns A and B (CDS with its control column GRP). */
    private static final String[] PAIR_SWAPS = {
        "PROVIDER=DS, SWAP_FIELD=\"A,B\", SEED=%d, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
            + "FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=20)",
        "PROVIDER=DDS, SWAP_FIELD=\"A,B\", SIZE=2, SEED=%d, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
            + "FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=20)",
        "PROVIDER=CDS, SFLD=\"A,B\", CTL=\"3\", CLASS=\"IDENTITY\", SEED=%d, "
            + "FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=20), "
            + "FLDDEF3=(NAME=GRP, DT=VARCHAR_SZ, LEN=4)",
    };

    @Test
    void aRowFailedByItsSwappedValueComesBackNullWhole() {
        // Values 1 to 4 bytes too long for the small cell (the binding finds them) and longer (the swap does).
        String[] longValues = {"Ali", "Alic", "Alice", "Alicia", "Dorothea", "Bartholomew"};
        for (String spec : PAIR_SWAPS) {
            for (String value : longValues) {
                String specification = String.format(spec, 5);
                String name = specification + " " + value;
                Field bigA = new Field(Field.VARCHAR_SZ, value, 21);
                Field bigB = new Field(Field.VARCHAR_SZ, "b1", 21);
                Field smallA = new Field(Field.VARCHAR_SZ, "Al", 3);
                Field smallB = new Field(Field.VARCHAR_SZ, "b2", 21);
                boolean cds = specification.contains("CDS");
                Row bigRow = cds ? Binding.row(bigA, bigB, new Field(Field.VARCHAR_SZ, "G", 4))
                        : Binding.row(bigA, bigB);
                Row smallRow = cds ? Binding.row(smallA, smallB, new Field(Field.VARCHAR_SZ, "G", 4))
                        : Binding.row(smallA, smallB);
                RowSet set = new RowSet(bigRow, smallRow);
                Binding.mask(specification, set);
                assertEquals("Al", bigA.source, name);  // the values of A were swapped
                assertEquals(0, bigA.errorCode, name);
                assertEquals(0, bigB.errorCode, name);
                assertFalse(bigRow.hasError, name);
                assertNull(smallA.source, name);
                assertEquals(1609, smallA.errorCode, name);
                assertTrue(smallRow.hasError, name);
                // The failed row's other cells (the swap providers write every column): null, as the row failed.
                for (int i = 1; i < smallRow.fields.length; ++i) {
                    Field other = smallRow.fields[i];
                    assertNull(other.source, name + " cell " + (i + 1));
                    assertEquals(-1, other.errorCode, name + " cell " + (i + 1));
                    assertNotNull(other.errorMessage, name + " cell " + (i + 1));
                }
                set.release();
            }
        }
    }

    @Test
    void aReusedFieldKeepsNoMessageOfAnEarlierCall() {
        // With values shown, the first call's text holds the row's value.
        ServiceDefinition def = Binding.get().parse("PROVIDER=NID, SWITCH=US, FLDDEF1=(NAME=\"SSN\", DT=CHAR, LEN=11)");
        NativeProvider provider = new NativeProvider(def, true, true);
        RowSet rows = null;
        try {
            Field f = new Field(Field.CHAR, "666-12-3456", 11);
            rows = new RowSet(Binding.row(f));
            provider.service(rows);
            assertNotEquals(0, f.errorCode);
            assertTrue(f.errorMessage != null && f.errorMessage.contains("666"), f.errorMessage);
            f.source = "123-45-6789";
            provider.service(rows);
            assertEquals(0, f.errorCode, f.errorMessage);
            assertNotNull(f.source);
            assertNull(f.errorMessage);  // nothing of the earlier row's value
        } finally {
            if (rows != null) {
                rows.release();
            }
            provider.terminate();
            def.release();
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
    void aPasswordInTheConnectionTextNeverShows() {
        Assumptions.assumeTrue(System.getProperty("kvzp.test.lookupdb") != null, "no lookup data source built");
        String[][] cases = {{"scott/Tig3rPW@db", "scott/*******@db"}, {"scott/Tig3rPW", "scott/*******"},
            {"DSN=NO_SUCH_DSN;PWD=Tig3rPW", "DSN=NO_SUCH_DSN;PWD=*******"}, {"NO_SUCH_DSN", "NO_SUCH_DSN"},
            {"DSN=x;AccessToken=Tig3rPW;u/Tig3rPW@Tig3rPW", "DSN=x;AccessToken=*******;u/*******@*******"},
            {"Extra='O''Brien password=Tig3rPW'", "Extra=***************************"},
            {"host=h user=u password=Tig3r)Zq9", "host=h user=u password=*********"},
            {"scott/\\\"Tig3r@PW\\\"", "scott/**********"},
            // A part wrapped whole in quotes or braces, as copied from a shell.
            {"'scott/Tig3rPW@db'", "'scott/*******@db'"}, {"{scott/Tig3rPW}@db", "{scott/********@db"},
            {"DSN=x;UID=scott/ \\\"Tig3r;PW\\\"@db", "DSN=x;UID=scott/**************"},
            // Read both ways in doubt; a harmless path shows whole.
            {"scott/P@(Tig3rPW", "scott/**********"},
            {"DSN=KVZPNONE;\\\"sc/\\\"x/\\\"P@ss;Tig3rPW\\\"", "DSN=KVZPNONE;\"sc/****************\""},
            {"DSN=x;Database=/data/my towns (2).db", "DSN=x;Database=/data/my towns (2).db"},
            // A harmless key's value that starts with '/' is read for passwords too.
            {"DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/Tig3rPW", "DSN=KVZPNONE;DBQ=//dbhost:1521/ORCL/*******"},
            {"DSN=KVZPNONE;Database=/\\\"Tig3rPW\\\"", "DSN=KVZPNONE;Database=/*********"},
            {"DSN=KVZPNONE;HOST=/tmp password=Tig3rPW dbname=towns",
                "DSN=KVZPNONE;HOST=/tmp password=********************"},
            {"DSN=KVZPNONE;Database=/\\\"Tig3r;PW\\\"@orcl;PORT=1", "DSN=KVZPNONE;Database=/**********************"},
            {"DSN=KVZPNONE;UID=scott/P@(Tig3rPW@orcl", "DSN=KVZPNONE;UID=scott/***************"},
            {"DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv", "DSN=KVZPNONE;DBQ=/data/town's.db;SERVER=/srv"},
            {"DSN=x;Database=/towns.db", "DSN=x;Database=/towns.db"}};
        // The client repeats the connection text in its ORA-12154 text; showValues or not, no secret shows.
        for (String[] c : cases) {
            for (boolean showValues : new boolean[] {false, true}) {
                ServiceDefinition def = Binding.get().parse("PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", "
                        + "ID=NAMES, LIB=ORACLE, CONN=\"" + c[0] + "\", PASS=Zq9Secret, "
                        + "FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=11)");
                try {
                    KVZPException e = assertThrows(KVZPException.class,
                            () -> new NativeProvider(def, true, showValues), c[0]);
                    assertNotNull(e.getDetail(), c[0]);
                    assertTrue(e.getDetail().contains("Lookup data source " + c[1] + " table NAMES"), e.getDetail());
                    assertTrue(e.getDetail().contains("ORA-12154"), e.getDetail());
                    assertFalse(e.getDetail().contains("Tig3r") || e.getDetail().contains("Zq9"), e.getDetail());
                } finally {
                    def.release();
                }
            }
        }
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

    /**
     * Single-byte text of a field with a code page goes to the provider in
     * that code page and comes back from it: masked as kvzp_mask masks the
     * same values (its output for them), never handed back in clear.
     */
    @Test
    void aFieldWithACodePageIsMaskedInThatCodePage() {
        String aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", ";
        String ccn = "PROVIDER=CCN, ";
        String eml = "PROVIDER=EML, ";
        String preserve = "WHENINVALID=PRESERVE, ";
        // {provider and options, value, result (null: the cell fails), code}
        Object[][] cases = {
            {aff, "Alice Smith", "Xhboq Hriam", 0},
            {aff, CARD, "1736890626341496", 0},
            {aff, "Zo\u00eb \u00d8deg\u00e5rd", "Lv\u00eb \u00d8pkq\u00e5pb", 0},
            {aff, "   ", "   ", 5663},                 // blanks, passed through as blanks
            {aff, "\u20acuro", null, 22},             // a character the code page cannot hold
            {ccn, CARD, MASKED, 0},
            {ccn, "   ", "   ", 4143},
            {ccn, "4111111111111112", null, 4138},
            {ccn + preserve, CARD, MASKED, 0},
            {ccn + preserve, "4111111111111112", "4111111111111112", 4138},  // kept as asked
            {eml, "jane@corp.example.com", "email1@corp.example.com", 0},
            {eml, "   ", "   ", 5418},
            {eml + preserve, "jane@corp.example.com", "email1@corp.example.com", 0},
            {eml + preserve, "jane.corp.example.com", "jane.corp.example.com", 5419},
        };
        String[] typeNames = {"", "CHAR", "VARCHAR", "VARCHAR_SZ"};
        java.util.List<String> wrong = new java.util.ArrayList<>();
        for (int codePage : new int[] {37, 500}) {
            for (int type : new int[] {Field.CHAR, Field.VARCHAR_SZ}) {
                for (Object[] c : cases) {
                    String spec = c[0] + "FLDDEF1=(NAME=V, DT=" + typeNames[type] + ", LEN=40, CP=" + codePage + ")";
                    String value = (String) c[1];
                    // Room for a masked value longer than the value (EML).
                    int size = value.getBytes(java.nio.charset.StandardCharsets.UTF_8).length + 8;
                    Field cell = new Field(type, value, size);
                    Row row = Binding.row(cell);
                    RowSet rows = new RowSet(row);
                    Binding.mask(spec, rows);
                    boolean fails = c[2] == null;
                    if (!java.util.Objects.equals(c[2], cell.source) || (int) c[3] != cell.errorCode
                            || row.hasError != fails || (fails && cell.errorMessage == null)) {
                        wrong.add(spec + " \"" + value + "\": \"" + cell.source + "\" code " + cell.errorCode + " "
                                + cell.errorMessage);
                    }
                    rows.release();
                }
            }
        }
        assertEquals(java.util.List.of(), wrong);
        // A value that fills its cell exactly is masked (or kept) as without a code page.
        // {provider and options, value, result, code}
        Object[][] exact = {{aff, CARD, "1736890626341496", 0}, {ccn, CARD, MASKED, 0},
            {ccn + preserve, "41x1111111111111", "41x1111111111111", 4136}};
        for (int type : new int[] {Field.CHAR, Field.VARCHAR_SZ}) {
            for (String cp : new String[] {"", ", CP=37", ", CP=819"}) {
                for (Object[] c : exact) {
                    String spec = c[0] + "FLDDEF1=(NAME=V, DT=" + typeNames[type] + ", LEN=16" + cp + ")";
                    Field cell = new Field(type, c[1], type == Field.CHAR ? 16 : 17);
                    RowSet rows = new RowSet(Binding.row(cell));
                    Binding.mask(spec, rows);
                    assertEquals(c[2], cell.source, spec);
                    assertEquals((int) c[3], cell.errorCode, spec);
                    rows.release();
                }
            }
        }
        // A masked value longer than its cell fails it, in a code page too: never cut.
        for (int type : new int[] {Field.CHAR, Field.VARCHAR_SZ}) {
            Field cell = new Field(type, "a@b.co", 8);
            RowSet rows = new RowSet(Binding.row(cell));
            Binding.mask("PROVIDER=EML, FLDDEF1=(NAME=V, DT=" + typeNames[type] + ", LEN=40, CP=37)", rows);
            assertNull(cell.source, typeNames[type]);
            assertEquals(1609, cell.errorCode, typeNames[type]);
            rows.release();
        }
    }

    /**
     * A Field's size counts the bytes of the value in its column's code
     * page: a value that fits there is masked (or kept) as the same value
     * sized in UTF-8 is without a code page, one byte less fails with 1609,
     * and a column the provider only reads keeps the caller's value.
     */
    @Test
    void aFieldIsMeasuredInItsCodePage() {
        String aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", SRC=\"V\", ";
        String ccn = "PROVIDER=CCN, WHENINVALID=PRESERVE, SRC=\"V\", ";
        String swap = "PROVIDER=DS, SWAP_FIELD=\"V\", SEED=7, ";
        int[] all = {Field.CHAR, Field.VARCHAR, Field.VARCHAR_SZ};
        int[] noVarchar = {Field.CHAR, Field.VARCHAR_SZ};  // AFF takes no VARCHAR
        // {provider and options, value, the types}: masked, kept as asked, written back as it came
        Object[][] cases = {{aff, "Z\u00fcrich", noVarchar}, {aff, "\u00c91", noVarchar},
            {ccn, "\u00c91", all}, {swap, "Z\u00fcr", all}};
        String[] typeNames = {"", "CHAR", "VARCHAR", "VARCHAR_SZ"};
        String readOnly = "K\u00f6ln";
        java.util.List<String> wrong = new java.util.ArrayList<>();
        for (Object[] o : cases) {
            String[] c = {(String) o[0], (String) o[1]};
            for (int type : (int[]) o[2]) {
                int extra = type == Field.VARCHAR ? 2 : (type == Field.VARCHAR_SZ ? 1 : 0);
                String expected = null;
                for (String cp : new String[] {"", "1208", "37", "500", "819"}) {
                    // Each character of the values is one byte in the single-byte pages.
                    boolean utf8 = cp.isEmpty() || cp.equals("1208");
                    int exact = (utf8 ? c[1].getBytes(java.nio.charset.StandardCharsets.UTF_8).length
                            : c[1].length()) + extra;
                    int keyExact = (utf8 ? readOnly.getBytes(java.nio.charset.StandardCharsets.UTF_8).length
                            : readOnly.length()) + extra;
                    String attributes = ", LEN=20" + (cp.isEmpty() ? "" : ", CP=" + cp) + ")";
                    String spec = c[0] + "FLDDEF1=(NAME=V, DT=" + typeNames[type] + attributes
                            + ", FLDDEF2=(NAME=K, DT=" + typeNames[type] + attributes;
                    for (int size : new int[] {exact, exact - 1}) {
                        Field cell = new Field(type, c[1], size);
                        Field key = new Field(type, readOnly, keyExact);
                        Row row = Binding.row(cell, key);
                        RowSet rows = new RowSet(row);
                        Binding.mask(spec, rows);
                        String got = cell.source + " " + cell.errorCode + " " + row.hasError;
                        if (size == exact && cp.isEmpty()) {
                            expected = got;
                        }
                        String want = size == exact ? expected : "null 1609 true";
                        boolean keyKept = size < exact || readOnly.equals(key.source);
                        if (!got.equals(want) || got.startsWith("null 0") || !keyKept) {
                            wrong.add(spec + " size " + size + " \"" + c[1] + "\": " + got + " (want " + want
                                    + "), key " + key.source);
                        }
                        rows.release();
                    }
                }
            }
        }
        assertEquals(java.util.List.of(), wrong);
    }

    /** A field definition's attributes as its native block holds them (read back through toJava). */
    private static String attributes(ServiceDefinition def) {
        StringBuilder out = new StringBuilder();
        for (com.zqt.wub.kvzp.internal.FieldDefinition fd : def.fieldDefinitions) {
            fd.toJava();
            out.append(fd.columnName).append(' ').append(fd.id).append(' ').append(fd.length).append(' ')
                    .append(fd.precision).append(' ').append(fd.scale).append(' ').append(fd.codePage).append(' ')
                    .append(fd.dbmsType).append("; ");
        }
        return out.toString();
    }

    /** A definition started again after release() keeps every field attribute: the same results. */
    @Test
    void aDefinitionStartedAgainAfterItsReleaseGivesTheSameResults() {
        String aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", SRC=\"V\", ";
        // {specification, value, its Field's type and size, the result before the release}
        Object[][] cases = {
            {aff + "FLDDEF1=(NAME=V, DT=CHAR, LEN=8, CP=1252)", "\u20acuro", Field.CHAR, 8, "null 22"},
            {aff + "FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20, CP=37)", "Alice Smith", Field.VARCHAR_SZ, 21,
                "Xhboq Hriam 0"},
            {aff + "FLDDEF1=(NAME=V, DT=CHAR, LEN=6, CP=500, CPT=RDQXVK), FLDDEF2=(NAME=AMOUNT, DT=DECIMAL_PKD, "
                + "LEN=8, PRECISION=9, SCALE=2)", "Z\u00fcrich", Field.CHAR, 6, null},
        };
        for (Object[] c : cases) {
            String spec = (String) c[0];
            ServiceDefinition def = Binding.get().parse(spec);
            String[] results = new String[2];
            String[] held = new String[2];
            for (int run = 0; run < 2; ++run) {
                NativeProvider provider = new NativeProvider(def, true);
                held[run] = attributes(def);
                Field cell = new Field((int) c[2], c[1], (int) c[3]);
                RowSet rows = new RowSet(def.fieldDefinitions.size() > 1
                        ? Binding.row(cell, new Field(13, null, 8)) : Binding.row(cell));
                try {
                    provider.service(rows);
                } finally {
                    provider.terminate();
                    rows.release();
                }
                results[run] = cell.source + " " + cell.errorCode;
                def.release();  // the next instance starts from the Java lists alone
            }
            if (c[4] != null) {
                assertEquals(c[4], results[0], spec);
            }
            assertEquals(results[0], results[1], spec);
            assertEquals(held[0], held[1], spec);
        }
    }

    /** The written cell's value and code, and the row's error flag, after one call over the row. */
    private static String maskRow(String specification, Field written, Field... row) {
        RowSet rows = new RowSet(Binding.row(row));
        Binding.mask(specification, rows);
        String result = written.source + " " + written.errorCode + " " + rows.rows[0].hasError;
        rows.release();
        return result;
    }

    @Test
    void aNullOfAnyTypeInAColumnTheProviderOnlyReadsIsANull() {
        // {specification, the column of another type, its data type, the written column's type, value, size}
        Object[][] cases = {
            {"PROVIDER=AFF, METHOD=HASH, SEED=\"K\", SRC=\"V\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=20)",
                "NUMX, DT=INTEGER", 9, Field.VARCHAR_SZ, "Alice", 21},
            {"PROVIDER=AGE, YR=1, SRC=\"D\", SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)",
                "BORN, DT=DATE", 14, Field.DATETIME_CHAR, "2020-02-29", 10},
            {"PROVIDER=CCN, SRC=\"V\", FLDDEF1=(NAME=V, DT=WVARCHAR_SZ, LEN=20)", "AMOUNT, DT=DOUBLE",
                19, Field.WVARCHAR_SZ, CARD, 42},
        };
        for (Object[] c : cases) {
            String spec = (String) c[0];
            int type = (int) c[3];
            Field alone = new Field(type, c[4], (int) c[5]);
            String expected = maskRow(spec, alone, alone);
            assertTrue(expected.endsWith(" 0 false") && !expected.startsWith(c[4] + " "), spec + ": " + expected);
            String withNull = spec + ", FLDDEF2=(NAME=" + c[1] + ")";
            Field value = new Field(type, c[4], (int) c[5]);
            Field nothing = new Field((int) c[2], null, 8);
            assertEquals(expected, maskRow(withNull, value, value, nothing), withNull);
            assertNull(nothing.source, withNull);
        }
        // The unread column of a HASH: the written column as without it.
        String hash = "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99999, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), "
                + "FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=11)";
        Field out = new Field(Field.VARCHAR_SZ, "", 12);
        String expected = maskRow(hash, out, new Field(Field.VARCHAR_SZ, "Alice", 21), out);
        Field out2 = new Field(Field.VARCHAR_SZ, "", 12);
        assertEquals(expected, maskRow(hash + ", FLDDEF3=(NAME=NUMX, DT=INTEGER)", out2,
                new Field(Field.VARCHAR_SZ, "Alice", 21), out2, new Field(9, null, 4)));
    }

    @Test
    void aFieldOfAnotherTypeThanItsDefinitionIsRefused() {
        String aff = "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, DT=%s, LEN=40)";
        // {definition's type, the Field's type, value, sourceSize}
        Object[][] cases = {
            {"WCHAR", Field.CHAR, CARD, 60}, {"WCHAR", Field.VARCHAR_SZ, "Alice Smith", 60},
            {"WVARCHAR_SZ", Field.CHAR, CARD, 60}, {"CHAR", Field.WCHAR, "Alice Smith", 60},
            {"VARCHAR_SZ", Field.WVARCHAR_SZ, CARD, 60}, {"VARCHAR_SZ", Field.CHAR, CARD, 60},
            {"VARCHAR_SZ", 9, null, 4}, {"WCHAR", Field.CHAR, null, 60},
        };
        for (Object[] c : cases) {
            String spec = String.format(aff, c[0]);
            int defined = spec.contains("DT=W") ? (spec.contains("WCHAR,") ? Field.WCHAR : Field.WVARCHAR_SZ)
                    : (spec.contains("DT=CHAR") ? Field.CHAR : Field.VARCHAR_SZ);
            Field before = new Field(defined, "Alice Smith", 60);
            Field other = new Field((int) c[1], c[2], (int) c[3]);
            Row otherRow = Binding.row(other);
            RowSet rows = new RowSet(Binding.row(before), otherRow);
            Binding.mask(spec, rows);
            String name = spec + " Field type " + c[1];
            assertNull(other.source, name);
            assertEquals(49, other.errorCode, name);
            assertEquals("The data type of the value is not the data type of its field definition",
                    other.errorMessage, name);
            assertTrue(otherRow.hasError, name);
            assertEquals("Xhboq Hriam", before.source, name);
            assertEquals(0, before.errorCode, name);
            rows.release();
        }
    }

    @Test
    void aFailedCallAndAKeptValueCarryTheirMessages() {
        // The whole call fails: the exception names the data type as kvzp_mask does.
        for (String type : new String[] {"VARCHAR", "WVARCHAR"}) {
            Field f = new Field(type.equals("VARCHAR") ? Field.VARCHAR : Field.WVARCHAR, "Alice", 40);
            RowSet rows = new RowSet(Binding.row(f));
            KVZPException e = assertThrows(KVZPException.class, () -> Binding.mask(
                    "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", FLDDEF1=(NAME=V, DT=" + type + ", LEN=20)", rows));
            assertEquals(5634, e.getCode());
            assertEquals("UJX0188E: Datatype " + type + " is not supported", e.getDetail());
            assertNull(f.source);
            rows.release();
        }
        // A value kept as asked without an entry of its own: the catalogue's text of its code.
        Field zeros = new Field(Field.VARCHAR_SZ, "0000000000000000", 20);
        RowSet rows = new RowSet(Binding.row(zeros));
        Binding.mask("PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)", rows);
        assertEquals("0000000000000000", zeros.source);
        assertEquals(4148, zeros.errorCode);
        assertTrue(zeros.errorMessage != null && zeros.errorMessage.startsWith("UJX0293E:"), zeros.errorMessage);
        rows.release();
    }

    @Test
    void aCodePageThatCannotHoldSingleByteTextIsRefusedAtTheStart() {
        ServiceDefinition def = Binding.get().parse("PROVIDER=AFF, METHOD=HASH, SEED=\"K\", "
                + "FLDDEF1=(NAME=FIRST, DT=VARCHAR_SZ, LEN=10), FLDDEF2=(NAME=WIDE, DT=CHAR, LEN=10, CP=1200)");
        KVZPException e = assertThrows(KVZPException.class, () -> new NativeProvider(def, true));
        assertEquals("Provider_Init failed", e.getMessage());
        assertEquals(1610, e.getCode());
        assertTrue(e.getDetail() != null && e.getDetail().contains("field WIDE") && e.getDetail().contains("1200"),
                e.getDetail());
        def.release();
    }
}
