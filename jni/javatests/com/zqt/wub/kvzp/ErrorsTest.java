package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** Failures reach Java as KVZPException; failing cells get their own messages. */
class ErrorsTest {
    private static final int LIBRARY_PATH = 4126;
    private static final String CCN = "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)";

    private static KVZPException parseFails(String specification, ServiceDefinition def) {
        return assertThrows(KVZPException.class, () -> Binding.get().parse(specification, def));
    }

    @Test
    void aBadSpecificationThrowsAndLeavesTheDefinitionAsItWas() {
        ServiceDefinition def = Binding.get().parse(CCN);
        long block = Binding.pointer(def);
        KVZPException syntax = parseFails("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR", def);
        assertEquals("parseKVZPSyntaxString KVZPParseParameters failed", syntax.getMessage());
        assertEquals(7148, syntax.getCode());
        KVZPException empty = parseFails("", def);
        assertEquals("parseKVZPSyntaxString KVZPParseParameters failed", empty.getMessage());
        assertEquals(-1, empty.getCode());
        assertEquals(block, Binding.pointer(def));
        assertEquals("CCN", def.serviceId);
        // A broken UTF-16 text is refused, not parsed in part.
        KVZPException broken = parseFails(CCN + ", SRC=\"CARD\ud800\"", def);
        assertEquals("parseKVZPSyntaxString conversion failed", broken.getMessage());
        assertEquals(22, broken.getCode());
        assertEquals(block, Binding.pointer(def));
        // A new parse replaces the block.
        Binding.get().parse("PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=\"DNI\", DT=CHAR, LEN=11)", def);
        assertEquals("NID", def.serviceId);
        assertEquals(1, def.fieldDefinitions.size());
        assertEquals("DNI", def.fieldDefinitions.get(0).columnName);
        def.release();
    }

    @Test
    void aFieldDefinitionGivenTwoNamesIsRefused() {
        // A copied entry left unnumbered, and two names in one entry: neither column
        // may be left to no definition.
        for (String fields : new String[] {
                 "FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), FLDDEF1=(NAME=B, DT=VARCHAR_SZ, LEN=20)",
                 "FLDDEF1=(NAME=A, NAME=B, DT=VARCHAR_SZ, LEN=20)"}) {
            ServiceDefinition def = Binding.get().parse(CCN);
            KVZPException e = parseFails("PROVIDER=CCN, " + fields, def);
            assertEquals(7055, e.getCode(), fields);
            assertTrue(e.getDetail() != null && e.getDetail().contains(
                           "UJX2970E: Field definition FLDDEF1 is given two names, A and B"), e.getDetail());
            def.release();
        }
        // The same number continuing one definition is that definition.
        ServiceDefinition def = Binding.get().parse(
            "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=3), FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)");
        assertEquals(1, def.fieldDefinitions.size());
        assertEquals("CARD", def.fieldDefinitions.get(0).columnName);
        def.release();
    }

    @Test
    void everyColumnTheSpecificationNamesIsMaskedOrRefused() {
        String fields = ", FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20), FLDDEF2=(NAME=B, DT=VARCHAR_SZ, LEN=20)";
        // A one-column provider given two sources: refused when it starts.
        ServiceDefinition def = Binding.get().parse("PROVIDER=CCN, SRC=\"A,B\"" + fields);
        KVZPException e = assertThrows(KVZPException.class, () -> new NativeProvider(def, true));
        assertEquals(114, e.getCode());
        assertTrue(e.getDetail() != null && e.getDetail().contains(
                       "UJX1202E: Provider CCN masks one source column, and its source list names A, B"), e.getDetail());
        def.release();
        // The source given twice with other columns, and text left unread: refused at parse.
        ServiceDefinition kept = Binding.get().parse(CCN);
        KVZPException twice = parseFails("PROVIDER=CCN, SRC=\"A\", SOURCE=\"B\"" + fields, kept);
        assertEquals(7148, twice.getCode());
        assertTrue(twice.getDetail() != null && twice.getDetail().contains(
                       "UJX3079E: Option SOURCE is given twice, naming A and B"), twice.getDetail());
        KVZPException unread = parseFails("PROVIDER=CCN, FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=20) SRC=\"A\"", kept);
        assertEquals(7148, unread.getCode());
        assertTrue(unread.getDetail() != null && unread.getDetail().contains("UJX3054E")
                       && unread.getDetail().contains("position: 55"), unread.getDetail());
        kept.release();
        // The same column twice is the option given once.
        ServiceDefinition same = Binding.get().parse("PROVIDER=CCN, SRC=\"A\", SOURCE=\"a\"" + fields);
        NativeProvider p = new NativeProvider(same, true);
        p.terminate();
        same.release();
    }

    @Test
    void eachFailingCellGetsItsOwnMessage() {
        // Both invalid values are kept, each with its own message: row 1's
        // names the value (hidden) and its length, row 2's the check digit.
        Field kept = new Field(Field.VARCHAR_SZ, "4111-1111-1111-1111", 24);
        Field luhn = new Field(Field.VARCHAR_SZ, "4111111111111112", 24);
        Field good = new Field(Field.VARCHAR_SZ, "4111111111111111", 24);
        Row r3 = Binding.row(good);
        RowSet rows = new RowSet(Binding.row(kept), Binding.row(luhn), r3);
        Binding.mask("PROVIDER=CCN, WHENINVALID=PRESERVE, FLDDEF1=(NAME=CARD, DT=VARCHAR_SZ, LEN=20)", rows);
        assertTrue(rows.rowSetHasInfo);
        assertEquals(4137, kept.errorCode);
        assertNotNull(kept.errorMessage);
        assertTrue(kept.errorMessage.matches("UJX[0-9]+E: .*number <value> having length 19 is invalid"),
                   kept.errorMessage);
        assertEquals("4111-1111-1111-1111", kept.source);
        assertEquals(4138, luhn.errorCode);
        assertNotNull(luhn.errorMessage);
        assertTrue(luhn.errorMessage.matches("UJX[0-9]+E: .*Check digit.*"), luhn.errorMessage);
        assertFalse(luhn.errorMessage.contains("4111111111111112"), "the source is masked in the message");
        assertEquals(0, good.errorCode);
        assertNull(good.errorMessage);
        assertEquals("4111128769021319", good.source);
        assertFalse(r3.hasError);
        rows.release();

        // Without PRESERVE the failing rows carry the row error flag too.
        Field bad = new Field(Field.VARCHAR_SZ, "4111111111111112", 24);
        Field fine = new Field(Field.VARCHAR_SZ, "4111111111111111", 24);
        Field dashes = new Field(Field.VARCHAR_SZ, "4111-1111-1111-1111", 24);
        Row bad1 = Binding.row(bad);
        Row fine2 = Binding.row(fine);
        Row dashes3 = Binding.row(dashes);
        rows = new RowSet(bad1, fine2, dashes3);
        Binding.mask(CCN, rows);
        assertEquals(4138, bad.errorCode);
        assertTrue(bad.errorMessage.contains("Check digit"), bad.errorMessage);
        assertTrue(bad1.hasError);
        assertEquals(4137, dashes.errorCode);
        assertTrue(dashes.errorMessage.contains("length 19"), dashes.errorMessage);
        assertTrue(dashes3.hasError);
        assertNull(fine.errorMessage);
        assertFalse(fine2.hasError);
        rows.release();
    }

    @Test
    void nullValuesStayNull() {
        Field none = new Field(Field.VARCHAR_SZ, null, 20);
        Field card = new Field(Field.VARCHAR_SZ, "4111111111111111", 20);
        RowSet rows = new RowSet(Binding.row(none), Binding.row(card));
        Binding.mask(CCN, rows);
        assertNull(none.source);
        assertEquals("4111128769021319", card.source);
        rows.release();

        // A HASH source of NULL takes the configured value.
        Field a = new Field(Field.VARCHAR_SZ, null, 20);
        Field out = new Field(Field.VARCHAR_SZ, "", 12);
        rows = new RowSet(Binding.row(a, out));
        Binding.mask("PROVIDER=HASH, SRC=\"A\", DSTFLD=OUT, HASHMAX=99999, WHENNULL=-7, "
                + "FLDDEF1=(NAME=A, DT=VARCHAR_SZ, LEN=19), FLDDEF2=(NAME=OUT, DT=VARCHAR_SZ, LEN=11)", rows);
        assertNull(a.source);
        assertEquals("-7", out.source);
        rows.release();
    }

    @Test
    void providerFailuresThrow() {
        ServiceDefinition def = Binding.get().parse(CCN);
        NativeProvider first = new NativeProvider(def, false);
        KVZPException second = assertThrows(KVZPException.class, () -> new NativeProvider(def, false));
        assertEquals("Provider_Init failed", second.getMessage());
        assertEquals(53, second.getCode());

        KVZPException noSet = assertThrows(KVZPException.class,
                () -> first.serviceProvider0(first.getHandle(), def, new RowSet()));
        assertEquals("pDpRowSetDef is NULL", noSet.getMessage());
        assertEquals(-1, noSet.getCode());
        RowSet empty = new RowSet();
        KVZPException noRows = assertThrows(KVZPException.class, () -> first.service(empty));
        assertEquals("pDpRowDefine is NULL", noRows.getMessage());
        empty.release();

        // A row listed twice would make a loop of the chain: refused.
        Field f = new Field(Field.VARCHAR_SZ, "4111111111111111", 20);
        Row row = Binding.row(f);
        RowSet twice = new RowSet(row, row);
        KVZPException loop = assertThrows(KVZPException.class, () -> first.service(twice));
        assertEquals(-1, loop.getCode());
        row.release();
        first.terminate();

        KVZPException bad = assertThrows(KVZPException.class, () -> first.terminate());
        assertEquals("Provider_Term failed", bad.getMessage());
        def.release();

        ServiceDefinition user = Binding.get().parse("LIB=NoSuchProviderLibrary.so, FLDDEF1=(NAME=C, DT=CHAR, LEN=4)");
        assertEquals("NoSuchProviderLibrary.so", user.serviceId);
        KVZPException missing = assertThrows(KVZPException.class, () -> new NativeProvider(user, true));
        assertEquals("Provider_Init failed", missing.getMessage());
        user.release();
    }

    @Test
    void aUserLibraryNameIsPassedWhole() {
        String dir = System.getProperty("kvzp.test.userlib");
        Assumptions.assumeTrue(dir != null, "no user library directory given");
        // The specification language takes ASCII names; the id may be set directly.
        ServiceDefinition def = Binding.get().parse("LIB=KVZPDemoPrv.so, FLDDEF1=(NAME=CUSTOMER, DT=CHAR, LEN=10)");
        assertEquals("KVZPDemoPrv.so", def.serviceId);
        def.serviceId = "KVZPD\u00e9moPrv.so";
        def.initializationOperands.add(new InitializationOperand(LIBRARY_PATH, dir));
        NativeProvider provider = new NativeProvider(def, true);
        Field f = new Field(Field.CHAR, "Alice 1970", 10);
        RowSet rows = new RowSet(Binding.row(f));
        provider.service(rows);
        assertEquals("Bmjdf 2081", f.source);
        provider.terminate();
        rows.release();
        def.release();
    }

    @Test
    void rowsAreMaskedAgainOnEveryCall() {
        ServiceDefinition def = Binding.get().parse(
                "PRO=AFF, MTD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=VARCHAR_SZ, LEN=60)");
        NativeProvider provider = new NativeProvider(def, true);
        Field f = new Field(Field.VARCHAR_SZ, "Hello World", 61);
        RowSet rows = new RowSet(Binding.row(f));
        provider.service(rows);
        assertEquals("Yzhby Xagrt", f.source);
        f.source = "Hello World";
        rows.rowSetHasInfo = true;  // a call that answers 0 leaves it as it is
        provider.service(rows);
        assertEquals("Yzhby Xagrt", f.source);
        assertTrue(rows.rowSetHasInfo);
        provider.terminate();
        rows.release();
        def.release();
    }

    @Test
    void anExceptionCarriesTheFormattedMessageOfTheFailingStep() {
        KVZPException syntax = parseFails("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR", new ServiceDefinition());
        assertEquals("parseKVZPSyntaxString KVZPParseParameters failed", syntax.getMessage());
        assertEquals(7148, syntax.getCode());
        assertNotNull(syntax.getDetail());
        assertTrue(syntax.getDetail().matches("UJX[0-9]+E: .+"), syntax.getDetail());
        KVZPException position = parseFails("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=NOSUCHTYPE, LEN=4)",
                new ServiceDefinition());
        assertEquals("parseKVZPSyntaxString KVZPParseParameters failed", position.getMessage());
        assertEquals(7148, position.getCode());
        assertEquals("UJX3054E: The syntax is invalid starting at character position: 38", position.getDetail());
        assertTrue(position.toString().endsWith(position.getDetail()), position.toString());
        // The parse that follows a failed one reports only its own message.
        KVZPException again = parseFails("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=NOSUCHTYPE, LEN=4)",
                new ServiceDefinition());
        assertEquals(position.getDetail(), again.getDetail());

        ServiceDefinition def = Binding.get().parse(CCN);
        NativeProvider first = new NativeProvider(def, false);
        KVZPException second = assertThrows(KVZPException.class, () -> new NativeProvider(def, false));
        assertEquals("Provider_Init failed", second.getMessage());
        assertEquals(53, second.getCode());
        assertEquals("UJX0032E: Requested provider already initialized", second.getDetail());
        // Without a formatted message the detail is null.
        assertNull(new KVZPException("text", -1).getDetail());
        first.terminate();
        def.release();
    }
}
