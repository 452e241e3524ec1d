package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** Each built-in provider masks a RowSet and the values come back to Java. */
class ProvidersTest {
    @Test
    void creditCardNumbersInEveryTextForm() {
        String card = "4111111111111111";
        String masked = "4111128769021319";
        Field[] fields = {
            new Field(Field.CHAR, card, 16),
            new Field(Field.VARCHAR, card, 18),
            new Field(Field.VARCHAR_SZ, card, 20),
            new Field(Field.WCHAR, card, 32),
            new Field(Field.WVARCHAR, card, 34),
            new Field(Field.WVARCHAR_SZ, card, 40),
        };
        String[] types = {"CHAR", "VARCHAR", "VARCHAR_SZ", "WCHAR", "WVARCHAR", "WVARCHAR_SZ"};
        for (int i = 0; i < fields.length; ++i) {
            RowSet rows = new RowSet(Binding.row(fields[i]));
            Binding.mask("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=" + types[i] + ", LEN=16)", rows);
            assertEquals(masked, fields[i].source, types[i]);
            assertEquals(0, fields[i].errorCode, types[i]);
            rows.release();
        }
    }

    @Test
    void hashToATextColumn() {
        Field a1 = new Field(Field.VARCHAR_SZ, "alice", 20);
        Field o1 = new Field(Field.VARCHAR_SZ, "", 12);
        Field a2 = new Field(Field.VARCHAR_SZ, "alice", 20);
        Field o2 = new Field(Field.VARCHAR_SZ, "", 12);
        Field a3 = new Field(Field.VARCHAR_SZ, "bob", 20);
        Field o3 = new Field(Field.VARCHAR_SZ, "", 12);
        RowSet rows = new RowSet(Binding.row(a1, o1), Binding.row(a2, o2), Binding.row(a3, o3));
        Binding.mask("PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99999, "
                + "FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=19), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=11)", rows);
        assertTrue(((String) o1.source).matches("[0-9]{1,5}"), (String) o1.source);
        assertEquals(o1.source, o2.source);
        assertNotEquals(o1.source, o3.source);
        assertEquals("alice", a1.source);
        rows.release();
    }

    @Test
    void affinityKeepsCharacterClasses() {
        Field wide = new Field(Field.WVARCHAR_SZ, "Hello World", 122);
        RowSet rows = new RowSet(Binding.row(wide));
        Binding.mask("PRO=AFFINITY, MTD=REP, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60)", rows);
        assertEquals("Yzhby Xagrt", wide.source);
        rows.release();

        Field narrow = new Field(Field.CHAR, "Hello World", 11);
        rows = new RowSet(Binding.row(narrow));
        Binding.mask("PRO=AFF, MTD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=CHAR, LEN=11)", rows);
        assertEquals("Yzhby Xagrt", narrow.source);
        rows.release();
    }

    @Test
    void emailAddressesFromNameColumns() {
        Field mail = new Field(Field.VARCHAR_SZ, "old@Example.COM", 81);
        Field first = new Field(Field.CHAR, "John", 4);
        Field last = new Field(Field.VARCHAR_SZ, "Smith", 21);
        RowSet rows = new RowSet(Binding.row(mail, first, last));
        Binding.mask("PROVIDER=EML, PARTS=\"(FIRST, 3)\", SEP=., CASE=LOWER, SRC=\"MAIL\", "
                + "FLDDEF1=(NAME=MAIL, DT=VARCHAR_SZ, LEN=80), FLDDEF2=(NAME=FIRST, DT=CHAR, LEN=20), "
                + "FLDDEF3=(NAME=LAST, DT=VARCHAR_SZ, LEN=20)", rows);
        assertEquals("john.smith@example.com", mail.source);
        assertEquals("John", first.source);
        rows.release();
    }

    @Test
    void agedDatesAndAnInvalidOne() {
        Field bad = new Field(Field.DATETIME_CHAR, "2021-02-29", 10);
        Field leap = new Field(Field.DATETIME_CHAR, "2020-02-29", 10);
        RowSet rows = new RowSet(Binding.row(bad), Binding.row(leap));
        Binding.mask("PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=DATETIME_CHAR, LEN=10)", rows);
        assertEquals("2021-02-28", leap.source);
        assertEquals(0, leap.errorCode);
        assertEquals(55, bad.errorCode);
        assertTrue(bad.errorMessage != null && bad.errorMessage.contains("Source"), bad.errorMessage);
        assertNull(leap.errorMessage);
        assertTrue(rows.rowSetHasInfo);
        rows.release();
    }

    @Test
    void nationalIdentifiers() {
        Field plain = new Field(Field.CHAR, "1234567L", 8);
        Field dashed = new Field(Field.CHAR, "X-1234567-L", 11);
        RowSet rows = new RowSet(Binding.row(plain), Binding.row(dashed));
        Binding.mask("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11)", rows);
        assertEquals("2044628C", plain.source);
        assertEquals("X-2044628-C", dashed.source);
        assertFalse(rows.rowSetHasInfo);
        rows.release();
    }
}
