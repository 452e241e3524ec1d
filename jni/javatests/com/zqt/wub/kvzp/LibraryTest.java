package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.util.Arrays;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** Where the native library comes from, and its cache's life. */
class LibraryTest {
    private static File jarDirectory() throws Exception {
        return new File(KVZP.class.getProtectionDomain().getCodeSource().getLocation().toURI()).getParentFile();
    }

    @Test
    void loadsFromTheDirectoryOfTheJar() throws Exception {
        Binding.get();
        assertEquals(new File(jarDirectory(), KVZP.LIBRARY_FILE).getCanonicalFile(),
                KVZP.libraryFile().getCanonicalFile());
    }

    @Test
    @Tag("library-path")
    void loadsFromTheLibraryPath() throws Exception {
        assertThrows(KVZPException.class, () -> Binding.get().parse(""));  // loaded and working
        File dir = KVZP.libraryFile().getParentFile().getCanonicalFile();
        assertNotEquals(jarDirectory().getCanonicalFile(), dir);
        String[] path = System.getProperty("java.library.path").split(File.pathSeparator);
        boolean listed = Arrays.stream(path).map(p -> {
            try {
                return new File(p).getCanonicalFile();
            } catch (java.io.IOException e) {
                return new File(p);
            }
        }).anyMatch(dir::equals);
        assertEquals(true, listed, dir + " in " + Arrays.toString(path));
    }

    @Test
    void aFrameworkStartWithoutDefinitionIsCounted() {
        KVZP kvzp = Binding.get();
        kvzp.initializeFramework(null);
        FrameworkDefinition empty = new FrameworkDefinition();
        kvzp.initializeFramework(empty);
        kvzp.terminateFramework();
        kvzp.terminateFramework();
        empty.release();
        // The tests' own start still holds: an instance starts and masks.
        ServiceDefinition def = kvzp.parse("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)");
        NativeProvider provider = new NativeProvider(def, true);
        assertTrue(provider.getHandle() >= 0x10000001, Integer.toHexString(provider.getHandle()));
        Field card = new Field(Field.CHAR, "4111111111111111", 16);
        RowSet rows = new RowSet(new Row(card));
        provider.service(rows);
        assertEquals("4111128769021319", card.source);
        assertEquals(0, card.errorCode);
        provider.terminate();
        assertEquals(0, provider.getHandle());
        rows.release();
        def.release();
    }

    @Test
    void destroyEndsTheCacheAndInitRenewsIt() {
        KVZP kvzp = Binding.get();
        kvzp.destroy();
        // Without the cache the parse does nothing, and throws nothing.
        ServiceDefinition def = new ServiceDefinition();
        kvzp.parseKVZPSyntaxString("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)", def);
        assertEquals(0, Binding.pointer(def));
        assertEquals(null, def.serviceId);
        Field f = new Field(Field.CHAR, "x", 4);
        f.toC();
        assertEquals(0, Binding.pointer(f));
        // The provider methods wait for the cache too, without an exception.
        NativeProvider provider = new NativeProvider(def, false);
        assertEquals(0, provider.getHandle());
        provider.serviceProvider0(0, def, new RowSet());
        Binding.renew();
        def = Binding.get().parse("PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=16)");
        assertEquals("CCN", def.serviceId);
        def.release();
    }
}
