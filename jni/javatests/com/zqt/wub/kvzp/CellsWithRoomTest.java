package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

import org.junit.jupiter.api.Test;

/**
 * A fixed-width cell with room (sourceSize above the value's size; the
 * binding fills the rest with zeros) holds the value itself: every provider
 * masks it as it masks the value in a terminated cell, also under
 * WHENINVALID=PRESERVE.
 */
class CellsWithRoomTest {
    private static final int ROOM = 24;

    /** A provider family: its specification (@T: the source's type), a value, the field it writes. */
    private static final class Family {
        final String name;
        final String spec;
        final String value;
        final boolean date;
        final boolean separateOutput;

        Family(String name, String spec, String value, boolean date, boolean separateOutput) {
            this.name = name;
            this.spec = spec;
            this.value = value;
            this.date = date;
            this.separateOutput = separateOutput;
        }
    }

    private static List<Family> families() {
        List<Family> f = new ArrayList<>();
        f.add(new Family("HASH", "PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99999, FLDDEF1=(NAME=A, DT=@T, LEN=40), "
                + "FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=11)", "Alice", false, true));
        f.add(new Family("AFF", "PRO=AFF, MTD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=@T, LEN=40)", "Hello World",
                false, false));
        f.add(new Family("EML", "PROVIDER=EML, FLDDEF1=(NAME=MAIL, DT=@T, LEN=80)", "jane@corp.example.com", false,
                false));
        f.add(new Family("CCN", "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=@T, LEN=40)", "4111111111111111", false, false));
        f.add(new Family("AGE", "PROVIDER=AGE, YR=1, SRCDF=\"%YYYY-%MM-%DD\", FLDDEF1=(NAME=D, DT=@T, LEN=20)",
                "2020-02-29", true, false));
        String[][] nids = {{"FR", "184127511542322"}, {"ES", "1234567L"}, {"IT", "RSSMRA85T10A562S"},
            {"UK", "AB123456C"}, {"US", "525123456"}, {"CA", "046454286"}};
        for (String[] n : nids) {
            f.add(new Family("NID " + n[0], "PROVIDER=NID, SWITCH=" + n[0] + ", FLDDEF1=(NAME=\"ID\", DT=@T, LEN=40)",
                    n[1], false, false));
        }
        String db = System.getProperty("kvzp.test.lookupdb");
        if (db != null) {
            f.add(new Family("LKP", "PROVIDER=LKP, SEARCH=\"KEYNAME\", REPLACE=\"FIRST\", ID=NAMES, LIB=ORACLE, CONN=\""
                    + db + "\", USER=scott, PASS=tiger, FLDDEF1=(NAME=KEYNAME, DT=@T, LEN=10), "
                    + "FLDDEF2=(NAME=FIRST, DT=VARCHAR_SZ, LEN=20)", "K2", false, true));
        }
        return f;
    }

    private static int bytesOf(int type, String value) {
        boolean wide = type == Field.WCHAR || type == Field.DATETIME_WCHAR || type == Field.WVARCHAR_SZ
                || type == Field.DATETIME_WSZ;
        return wide ? 2 * value.length() + 2 : value.getBytes(StandardCharsets.UTF_8).length + 1;
    }

    private static String typeName(int type) {
        switch (type) {
            case Field.CHAR: return "CHAR";
            case Field.WCHAR: return "WCHAR";
            case Field.VARCHAR_SZ: return "VARCHAR_SZ";
            case Field.WVARCHAR_SZ: return "WVARCHAR_SZ";
            case Field.DATETIME_CHAR: return "DATETIME_CHAR";
            case Field.DATETIME_WCHAR: return "DATETIME_WCHAR";
            case Field.DATETIME_SZ: return "DATETIME_SZ";
            default: return "DATETIME_WSZ";
        }
    }

    /** The masked value of a source field of the type with `room` bytes to spare, with its code. */
    private static Object[] mask(Family f, String extra, int type, int room) {
        String spec = f.spec.replace("@T", typeName(type));
        int comma = spec.indexOf(", ") + 2;
        spec = spec.substring(0, comma) + extra + spec.substring(comma);
        Field source = new Field(type, f.value, bytesOf(type, f.value) - 1 + room);
        Field out = new Field(Field.VARCHAR_SZ, "", 21);
        Row row = f.separateOutput ? Binding.row(source, out) : Binding.row(source);
        RowSet rows = new RowSet(row);
        Binding.mask(spec, rows);
        Field written = f.separateOutput ? out : source;
        Object[] result = {written.source, written.errorCode, row.hasError};
        rows.release();
        return result;
    }

    /** Each family's fixed-width value with room against the same value in a terminated cell. */
    private static void compare(String extra, boolean preserving) {
        List<String> wrong = new ArrayList<>();
        for (Family f : families()) {
            if (preserving && !f.name.startsWith("NID") && !f.name.equals("CCN") && !f.name.equals("EML")) continue;
            int[][] pairs = f.date
                    ? new int[][] {{Field.DATETIME_CHAR, Field.DATETIME_SZ}, {Field.DATETIME_WCHAR, Field.DATETIME_WSZ}}
                    : new int[][] {{Field.CHAR, Field.VARCHAR_SZ}, {Field.WCHAR, Field.WVARCHAR_SZ}};
            for (int[] p : pairs) {
                String name = f.name + " " + typeName(p[0]);
                Object[] reference = mask(f, extra, p[1], ROOM);
                assertEquals(0, reference[1], name + " (terminated)");
                assertNotNull(reference[0], name);
                assertNotEquals(f.value, reference[0], name);
                for (int room : new int[] {ROOM, ROOM + 1}) {  // whole UTF-16 units or not
                    Object[] got = mask(f, extra, p[0], room);
                    if (!got[1].equals(0) || !reference[0].equals(got[0]) || (boolean) got[2]) {
                        wrong.add(name + " +" + room + ": code " + got[1] + ", \"" + got[0] + "\" for \""
                                + reference[0] + "\"");
                    }
                }
            }
        }
        assertEquals(List.of(), wrong);
    }

    @Test
    void aFixedWidthValueWithRoomMasksAsTheValue() {
        compare("", false);
    }

    @Test
    void aValidValueWithRoomIsMaskedNotKeptUnderPreserve() {
        compare("WHENINVALID=PRESERVE, ", true);
    }
}
