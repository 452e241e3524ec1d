package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/**
 * A value comes back as masked only when the provider wrote it: a failing
 * row or cell, a row the provider never reached and a shorter masked value
 * never hand the clear value back. Runs with and without returned warnings.
 */
class FailClosedTest {
    private static final int ERROR_LIMIT = 4115;
    private static final String CLEAR_CARD = "4111111111111111";
    private static final String CCN = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)";

    private static String lookupDb() {
        String db = System.getProperty("kvzp.test.lookupdb");
        Assumptions.assumeTrue(db != null, "no lookup table given");
        return db;
    }

    private static String lookup(String firstType) {
        return "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\"" + lookupDb()
                + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), "
                + "FLDDEF2=(NAME=FIRST, DT=" + firstType + ", LEN=11)";
    }

    /** Masks the rows through a new instance with the operands added. */
    private static void mask(String specification, RowSet rows, InitializationOperand... operands) {
        ServiceDefinition def = Binding.get().parse(specification);
        for (InitializationOperand op : operands) {
            def.initializationOperands.add(op);
        }
        NativeProvider provider = new NativeProvider(def, true);
        try {
            provider.service(rows);
        } finally {
            provider.terminate();
            def.release();
        }
    }

    /** One failure kind: rows to mask, the output fields and their clear values. */
    record Case(String name, String spec, Field[] outputs, String[] clear, Row[] rows,
            InitializationOperand[] operands) {
    }

    private static Field text(int type, String value, int size) {
        return new Field(type, value, size);
    }

    private static List<Case> cases() {
        List<Case> cases = new ArrayList<>();
        final boolean lookups = System.getProperty("kvzp.test.lookupdb") != null;
        // A row the provider fails (a check digit) carries no clear value.
        Field bad = text(Field.VARCHAR_SZ, "4111111111111112", 24);
        cases.add(new Case("row failure", CCN, new Field[] {bad}, new String[] {"4111111111111112"},
                new Row[] {Binding.row(bad)}, new InitializationOperand[0]));
        // A lookup key that is not in the table fails the row, not a cell.
        Field key = text(Field.VARCHAR_SZ, "K9", 11);
        Field missing = text(Field.CHAR, "Bartholomew", 11);
        if (lookups) cases.add(new Case("row failure without a cell status", lookup("CHAR"), new Field[] {missing},
                new String[] {"Bartholomew"}, new Row[] {Binding.row(key, missing)}, new InitializationOperand[0]));
        // A replacement longer than the field fails its cell.
        Field key2 = text(Field.VARCHAR_SZ, "K2", 11);
        Field tooLong = text(Field.WVARCHAR_SZ, "Bar", 8);
        if (lookups) cases.add(new Case("cell failure", lookup("WVARCHAR_SZ"), new Field[] {tooLong},
                new String[] {"Bar"}, new Row[] {Binding.row(key2, tooLong)}, new InitializationOperand[0]));
        // The error limit stops the walk: the rows after it were never masked.
        Field first = text(Field.VARCHAR_SZ, "4111111111111112", 24);
        Field after = text(Field.VARCHAR_SZ, CLEAR_CARD, 24);
        cases.add(new Case("error limit reached", CCN, new Field[] {first, after},
                new String[] {"4111111111111112", CLEAR_CARD}, new Row[] {Binding.row(first), Binding.row(after)},
                new InitializationOperand[] {new InitializationOperand(ERROR_LIMIT, 1)}));
        // A masked value shorter than the clear one: nothing of the clear tail.
        Field src = text(Field.CHAR, "ABCDEFGHIJ", 10);
        Field out = text(Field.CHAR, "ABCDEFGHIJ", 10);
        cases.add(new Case("shorter value", "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99, "
                + "FLDDEF1=(NAME=A, DT=CHAR, LEN=10), FLDDEF2=(NAME=OUT, DT=CHAR, LEN=10)", new Field[] {out},
                new String[] {"CDEFGHIJ"}, new Row[] {Binding.row(src, out)}, new InitializationOperand[0]));
        Field wsrc = text(Field.WCHAR, "ABCDEFGHIJ", 20);
        Field wout = text(Field.WCHAR, "ABCDEFGHIJ", 20);
        cases.add(new Case("shorter wide value", "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99, "
                + "FLDDEF1=(NAME=A, DT=WCHAR, LEN=10), FLDDEF2=(NAME=OUT, DT=WCHAR, LEN=10)", new Field[] {wout},
                new String[] {"CDEFGHIJ"}, new Row[] {Binding.row(wsrc, wout)}, new InitializationOperand[0]));
        Field key1 = text(Field.VARCHAR_SZ, "K1", 11);
        Field longName = text(Field.CHAR, "Bartholomew", 11);
        if (lookups) cases.add(new Case("shorter lookup value", lookup("CHAR"), new Field[] {longName},
                new String[] {"tholomew"}, new Row[] {Binding.row(key1, longName)}, new InitializationOperand[0]));
        return cases;
    }

    @Test
    void noFailureKindHandsBackTheClearValue() {
        for (Case c : cases()) {
            RowSet rows = new RowSet(c.rows());
            mask(c.spec(), rows, c.operands());
            for (int i = 0; i < c.outputs().length; ++i) {
                Object value = c.outputs()[i].source;
                assertTrue(value == null || !((String) value).contains(c.clear()[i]),
                        c.name() + ": " + value);
            }
            rows.release();
        }
    }

    @Test
    void aShorterMaskedValueComesBackExactly() {
        Field a = text(Field.CHAR, "ABCDEFGHIJ", 10);
        Field out = text(Field.CHAR, "ABCDEFGHIJ", 10);
        RowSet rows = new RowSet(Binding.row(a, out));
        mask("PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99, "
                + "FLDDEF1=(NAME=A, DT=CHAR, LEN=10), FLDDEF2=(NAME=OUT, DT=CHAR, LEN=10)", rows);
        assertTrue(((String) out.source).matches("[0-9]{1,2}"), (String) out.source);
        assertEquals("ABCDEFGHIJ", a.source);
        assertEquals(0, out.errorCode);
        rows.release();
    }

    @Test
    void aLookupValueShorterThanTheOriginalComesBackAlone() {
        Field key = text(Field.VARCHAR_SZ, "K1", 11);
        Field name = text(Field.CHAR, "Bartholomew", 11);
        Field wkey = text(Field.VARCHAR_SZ, "K3", 11);
        Field wname = text(Field.WCHAR, "Bartholomew", 22);
        RowSet rows = new RowSet(Binding.row(key, name));
        mask(lookup("CHAR"), rows);
        assertEquals("Eve", ((String) name.source).stripTrailing());
        assertEquals("K1", key.source);
        rows.release();
        rows = new RowSet(Binding.row(wkey, wname));
        mask(lookup("WCHAR"), rows);
        assertEquals("Ada", ((String) wname.source).stripTrailing());
        rows.release();
    }

    @Test
    void aKeyNotInTheTableFailsTheRowWithItsError() {
        Field key = text(Field.VARCHAR_SZ, "K9", 11);
        Field name = text(Field.CHAR, "Bartholomew", 11);
        Field okKey = text(Field.VARCHAR_SZ, "K1", 11);
        Field okName = text(Field.CHAR, "Bartholomew", 11);
        Row failing = Binding.row(key, name);
        Row fine = Binding.row(okKey, okName);
        RowSet rows = new RowSet(failing, fine);
        mask(lookup("CHAR"), rows);
        assertNull(name.source);
        assertTrue(failing.hasError);
        assertEquals(6030, name.errorCode);
        assertTrue(name.errorMessage != null && name.errorMessage.contains("No row of the lookup table"),
                name.errorMessage);
        assertEquals("K9", key.source);  // a search value is the caller's own
        assertEquals("Eve", ((String) okName.source).stripTrailing());
        assertFalse(fine.hasError);
        rows.release();
    }

    @Test
    void rowsAfterTheErrorLimitComeBackNullAndFailed() {
        Field bad = text(Field.VARCHAR_SZ, "4111111111111112", 24);
        Field good = text(Field.VARCHAR_SZ, CLEAR_CARD, 24);
        Row after = Binding.row(good);
        RowSet rows = new RowSet(Binding.row(bad), after);
        mask(CCN, rows, new InitializationOperand(ERROR_LIMIT, 1));
        assertNull(bad.source);
        assertEquals(4138, bad.errorCode);
        assertNull(good.source);
        assertTrue(after.hasError);
        assertNotEquals(0, good.errorCode);
        assertNotNull(good.errorMessage);
        rows.release();
    }

    /**
     * A provider family of the error-limit table: the data type of each
     * column, the column the provider writes, rows whose value comes back as
     * it came (a null cell stays null), a row it masks and a row it fails.
     */
    record Family(String name, String spec, int[] types, int output, String[][] kept, String[] valid,
            String[] failure) {
    }

    /** A lone surrogate: no text, for a failure under WHENINVALID=PRESERVE. */
    private static final String BROKEN = "\ud800";

    private static String[][] each(String... values) {
        String[][] rows = new String[values.length][];
        for (int i = 0; i < values.length; ++i) rows[i] = new String[] {values[i]};
        return rows;
    }

    private static String lookupWith(String head, String table, String options) {
        return head + options + ", ID=" + table + ", LIB=ORACLE, CONN=\"" + lookupDb()
                + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=VARCHAR_SZ, LEN=10), "
                + "FLDDEF2=(NAME=FIRST, DT=WVARCHAR, LEN=14)";
    }

    private static List<Family> limitFamilies() {
        List<Family> f = new ArrayList<>();
        final int[] wide = {Field.WVARCHAR_SZ};
        f.add(new Family("CCN PRESERVE", "PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=24)",
                wide, 0, each("4111111111111112", "12", "1x", "   ", ""), new String[] {CLEAR_CARD},
                new String[] {CLEAR_CARD + BROKEN}));
        f.add(new Family("CCN", "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=24)", wide, 0, each("   ", ""),
                new String[] {CLEAR_CARD}, new String[] {"4111111111111112"}));
        String[][] nids = {{"US", "525123456", "000-00-0000"}, {"FR", "184127511542322", "x12"},
            {"ES", "1234567L", "12345678Z"}, {"IT", "RSSMRA85T10A562S", "ABC"}, {"UK", "AB123456C", "ZZ123456Z"},
            {"CA", "046454286", "12"}};
        for (String[] n : nids) {
            String head = "PROVIDER=NID, SWITCH=" + n[0];
            String field = ", FLDDEF1=(NAME=\"ID\", DT=WVARCHAR_SZ, LEN=24)";
            f.add(new Family("NID PRESERVE " + n[0], head + ", WHENINVALID=PRESERVE" + field, wide, 0,
                    each(n[2], "   ", ""), new String[] {n[1]}, new String[] {n[1] + BROKEN}));
            f.add(new Family("NID " + n[0], head + field, wide, 0, each("   ", ""), new String[] {n[1]},
                    new String[] {n[2]}));
        }
        f.add(new Family("EML PRESERVE", "PROVIDER=EML, WHENINVALID=PRESERVE, FLDDEF1=(NAME=MAIL, DT=WVARCHAR_SZ, LEN=80)",
                wide, 0, each("jane.doe.corp.example.com", "a@b@c.example.com", "   ", ""),
                new String[] {"jane.doe@corp.example.com"}, new String[] {"jane.doe@corp.example.com" + BROKEN}));
        f.add(new Family("EML", "PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=WVARCHAR_SZ, LEN=80)", wide, 0, each("   ", ""),
                new String[] {"jane.doe@corp.example.com"}, new String[] {"jane.doe.corp.example.com"}));
        f.add(new Family("AGE", "PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_WSZ, LEN=16)",
                new int[] {Field.DATETIME_WSZ}, 0, each(""), new String[] {"2020-01-15"},
                new String[] {"2020-01-15" + BROKEN}));
        f.add(new Family("AFF", "PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=WVARCHAR_SZ, LEN=40)", wide, 0,
                each("   ", ""), new String[] {"Hello World"}, new String[] {"Hello World" + BROKEN}));
        if (System.getProperty("kvzp.test.lookupdb") != null) {
            final int[] pair = {Field.VARCHAR_SZ, Field.WVARCHAR};
            final String lkp = "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\"";
            final String hash = "PROVIDER=HASH_LKP, SRC=\"KEYNAME\", REP=\"FIRST\", HASHFLD=SEQ, SEED=\"42\"";
            f.add(new Family("LKP WHENNOTFOUND=PRESERVE", lookupWith(lkp, "NAMES", ", WHENNOTFOUND=PRESERVE"), pair, 1,
                    new String[][] {{"K9", "Mine"}, {"K0", "Ours"}}, new String[] {"K1", "placeholder"},
                    new String[] {"K1234567890", "placeholder"}));
            for (String[] h : new String[][] {{"LKP", lkp, "NAMES"}, {"HASH_LKP", hash, "NUMBERED"}}) {
                String[] failure = h[0].equals("LKP") ? new String[] {"K9", "placeholder"}
                                                      : new String[] {null, "placeholder"};
                f.add(new Family(h[0] + " PRESERVESPACES", lookupWith(h[1], h[2], ", PRESERVESPACES=\"FIRST\""), pair,
                        1, new String[][] {{"K3", "              "}}, new String[] {"K1", "placeholder"}, failure));
                f.add(new Family(h[0] + " PRESERVENULL", lookupWith(h[1], h[2], ", PRESERVENULL=\"FIRST\""), pair, 1,
                        new String[][] {{"K3", null}}, new String[] {"K1", "placeholder"}, failure));
                f.add(new Family(h[0] + " PRESERVEZEROLENGTH", lookupWith(h[1], h[2], ", PRESERVEZEROLENGTH=\"FIRST\""),
                        pair, 1, new String[][] {{"K3", ""}}, new String[] {"K1", "placeholder"}, failure));
            }
        }
        return f;
    }

    private static Row limitRow(Family f, String[] values) {
        Field[] fields = new Field[values.length];
        for (int i = 0; i < values.length; ++i) fields[i] = text(f.types()[i], values[i], 200);
        return Binding.row(fields);
    }

    /**
     * A value that comes back as it came (kept as asked, or a blank or empty
     * value copied through) keeps its message but never uses up the error
     * limit nor fails its row: after six of them, alone or between valid
     * rows, every valid row is masked; after six of them and as many real
     * failures as the limit, the walk stops.
     */
    @Test
    void valuesThatComeBackAsTheyCameNeverUseUpTheErrorLimit() {
        List<String> wrong = new ArrayList<>();
        for (Family f : limitFamilies()) {
            for (int limit : new int[] {1, 5}) {
                for (int order = 0; order < 3; ++order) {
                    // 'k' kept, 'v' valid, 'f' failure
                    String kinds = order == 0 ? "kkkkkkvvvvvv"
                            : order == 1 ? "kvkvkvkvkvkv" : "kkkkkk" + "f".repeat(limit) + "vv";
                    Row[] rows = new Row[kinds.length()];
                    String[][] values = new String[kinds.length()][];
                    int kept = 0;
                    for (int i = 0; i < rows.length; ++i) {
                        char k = kinds.charAt(i);
                        values[i] = k == 'k' ? f.kept()[kept++ % f.kept().length] : k == 'v' ? f.valid() : f.failure();
                        rows[i] = limitRow(f, values[i]);
                    }
                    RowSet set = new RowSet(rows);
                    mask(f.spec(), set, new InitializationOperand(ERROR_LIMIT, limit));
                    for (int i = 0; i < rows.length; ++i) {
                        Field out = rows[i].fields[f.output()];
                        String given = values[i][f.output()];
                        char k = kinds.charAt(i);
                        boolean right;
                        if (order == 2 && k == 'v') {
                            right = rows[i].hasError && out.source == null;  // never reached
                        } else if (k == 'k') {
                            right = !rows[i].hasError && java.util.Objects.equals(given, out.source);
                        } else if (k == 'v') {
                            right = !rows[i].hasError && out.errorCode == 0 && out.source != null
                                    && !out.source.equals(given);
                        } else {
                            right = rows[i].hasError && out.errorCode != 0;
                        }
                        if (!right) {
                            wrong.add(f.name() + ", limit " + limit + ", " + kinds + ", row " + (i + 1) + ": "
                                    + out.source + " " + out.errorCode + " " + out.errorMessage);
                        }
                    }
                    set.release();
                }
            }
        }
        assertTrue(wrong.isEmpty(), wrong.size() + " rows:\n" + String.join("\n", wrong));
    }

    @Test
    void theErrorListIsEmptiedAfterEveryCall() {
        // Each call has one failing row; with the list kept across calls the
        // limit of two would stop the second call after its failing row.
        ServiceDefinition def = Binding.get().parse(CCN);
        def.initializationOperands.add(new InitializationOperand(ERROR_LIMIT, 2));
        NativeProvider provider = new NativeProvider(def, true);
        for (int call = 0; call < 4; ++call) {
            Field good = text(Field.VARCHAR_SZ, CLEAR_CARD, 24);
            Field bad = text(Field.VARCHAR_SZ, "4111111111111112", 24);
            Field last = text(Field.VARCHAR_SZ, CLEAR_CARD, 24);
            RowSet rows = new RowSet(Binding.row(good), Binding.row(bad), Binding.row(last));
            provider.service(rows);
            assertEquals("4111128769021319", good.source, "call " + call);
            assertEquals(4138, bad.errorCode, "call " + call);
            assertEquals("4111128769021319", last.source, "call " + call);
            assertEquals(0, last.errorCode, "call " + call);
            rows.release();
        }
        provider.terminate();
        def.release();
    }

    @Test
    void aSwapNamedByItsCodeWithoutASwapFieldIsRefusedAtStart() {
        // Nothing would move: an instance would hand every value back unchanged.
        for (String head : new String[] {"LIB=DSWAP", "LIB=dswap", "LIB=Dswap", "LIBRARY=DSWAP"}) {
            ServiceDefinition def = Binding.get().parse(head + ", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20)");
            try {
                KVZPException e = assertThrows(KVZPException.class, () -> new NativeProvider(def, true), head);
                assertEquals(7373, e.getCode(), head);
            } finally {
                def.release();
            }
        }
    }

    @Test
    void aRowThatFailedOnceIsMaskedAgainWithAGoodValue() {
        // The user-written demo provider never clears a row's error flag.
        String dir = System.getProperty("kvzp.test.userlib");
        Assumptions.assumeTrue(dir != null, "no user library directory given");
        ServiceDefinition def = Binding.get().parse("LIB=KVZPDemoPrv.so, FLDDEF1=(NAME=CUSTOMER, DT=CHAR, LEN=10)");
        def.serviceId = "KVZPD\u00e9moPrv.so";
        def.initializationOperands.add(new InitializationOperand(4126, dir));
        NativeProvider provider = new NativeProvider(def, true);
        Field f = text(Field.CHAR, "Alice 1970", 10);
        Row row = Binding.row(f);
        row.hasError = true;  // as an earlier failure left it
        RowSet rows = new RowSet(row);
        provider.service(rows);
        assertEquals("Bmjdf 2081", f.source);
        assertFalse(row.hasError);
        provider.terminate();
        rows.release();
        def.release();
    }
}
