package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.FieldDefinition;
import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** The objects' blocks: built, refilled, read back and released. */
class ConvertersTest {
    @BeforeAll
    static void start() {
        Binding.get();
    }

    @Test
    void blocksAreRefilledInPlaceAndReleasedOnce() {
        Field f = new Field(Field.VARCHAR_SZ, "abc", 40);
        assertEquals(0, Binding.pointer(f));
        f.toJava();  // no block: nothing changes
        assertEquals("abc", f.source);
        f.toC();
        long block = Binding.pointer(f);
        assertNotEquals(0, block);
        f.sourceSize = 20;
        f.source = "xy";
        f.toC();
        assertEquals(block, Binding.pointer(f));
        f.toJava();
        assertEquals("xy", f.source);
        f.free();
        assertEquals(0, Binding.pointer(f));
        f.free();

        Row row = new Row(f);
        f.toC();
        row.toC();
        long rowBlock = Binding.pointer(row);
        row.toC();
        assertEquals(rowBlock, Binding.pointer(row));
        row.release();
        row.release();
    }

    @Test
    void aValueTheCellCannotCarryIsRefusedInTheCell() {
        // {field, code, text}: too long for sourceSize, a zero character, a lone surrogate.
        Object[][] cases = {
            {new Field(Field.CHAR, "Smithson", 3), 1609, "does not fit"},
            {new Field(Field.VARCHAR_SZ, "abcd", 4), 1609, "does not fit"},
            {new Field(Field.WVARCHAR_SZ, "abcdefghij", 10), 1609, "does not fit"},
            {new Field(Field.CHAR, "41\u00001111", 16), 22, "zero character"},
            {new Field(Field.VARCHAR_SZ, "41\u00001111", 16), 22, "zero character"},
            {new Field(Field.WVARCHAR_SZ, "41\u00001111", 32), 22, "zero character"},
            {new Field(Field.VARCHAR_SZ, "4111\ud800", 16), 22, "not valid UTF-16"},
        };
        for (Object[] c : cases) {
            Field f = (Field) c[0];
            f.toC();  // no exception: the cell carries the refusal
            f.toJava();
            assertNull(f.source);  // nothing of a cut value
            assertEquals((int) c[1], f.errorCode);
            assertTrue(f.errorMessage != null && f.errorMessage.contains((String) c[2]), f.errorMessage);
            f.free();
        }
    }

    @Test
    void aSourceThatIsNotAStringIsRefused() {
        Field notText = new Field(Field.VARCHAR_SZ, Integer.valueOf(7), 8);
        notText.toC();
        notText.toJava();
        assertNull(notText.source);
        assertEquals(49, notText.errorCode);
        assertEquals("The value is not a String", notText.errorMessage);
        notText.free();
    }

    @Test
    void aNullSourceStaysNullAndErrorsComeBack() {
        Field f = new Field(Field.CHAR, null, 8);
        f.errorCode = 12;
        f.errorMessage = "kept";
        f.toC();
        f.source = "changed";
        f.toJava();
        assertNull(f.source);
        assertEquals(12, f.errorCode);
        assertEquals("kept", f.errorMessage);  // no text from the library
        f.free();
    }

    @Test
    void operandsCarryAStringOrAnInteger() {
        InitializationOperand both = new InitializationOperand(4126, "/opt/lib");
        both.iValue = 9;
        both.parameterName = "LIBPATH";
        both.toC();
        InitializationOperand back = new InitializationOperand();
        both.parameterId = 0;
        both.sValue = null;
        both.toJava();
        assertEquals(4126, both.parameterId);
        assertEquals("/opt/lib", both.sValue);
        assertEquals("LIBPATH", both.parameterName);
        both.free();

        InitializationOperand number = new InitializationOperand(4130, 1);
        number.toC();
        number.iValue = 0;
        number.toJava();
        assertEquals(1, number.iValue);
        assertNull(number.parameterName);
        number.free();
        back.free();
    }

    @Test
    void aParsedDefinitionHandsEachNodeOutOnce() {
        ServiceDefinition def = Binding.get().parse(
                "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16), FLDDEF2=(NAME=X, DT=WCHAR, LEN=3)");
        List<InitializationOperand> ops = def.initializationOperands;
        int count = ops.size();
        def.toJava();
        assertEquals(count, ops.size());
        assertEquals(2, def.fieldDefinitions.size());
        FieldDefinition second = def.fieldDefinitions.get(1);
        assertEquals("X", second.columnName);
        assertEquals(4, second.id);
        assertEquals(3, second.length);
        second.columnName = "Y";
        second.toC();
        second.toJava();
        assertEquals("Y", second.columnName);
        def.release();
    }
}
