package com.zqt.wub.kvzp;

import java.io.File;
import java.net.URISyntaxException;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.List;

import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

/**
 * Entry to the masking library: loads the native library, parses masking
 * specifications and starts and ends the provider framework.
 *
 * <p>Order of use: one {@code KVZP}, {@link #initializeFramework}, then per
 * specification {@link #parse} and a {@link NativeProvider}; at the end
 * {@link #terminateFramework} and {@link #destroy}.
 */
public final class KVZP {
    /** File name of the native library. */
    public static final String LIBRARY_FILE = "UJXMODJNI.9.1.so";

    private static File loadedFrom;

    /** Whether the native methods write their progress to standard output. */
    private final boolean debug;

    /** A binding without the debug log. */
    public KVZP() {
        this(false);
    }

    public KVZP(boolean debug) {
        loadLibrary();
        this.debug = debug;
        init0();
    }

    public boolean isDebug() {
        return debug;
    }

    /** Parses a specification into a new service definition. */
    public ServiceDefinition parse(String specification) {
        ServiceDefinition definition = new ServiceDefinition();
        parse(specification, definition);
        return definition;
    }

    /**
     * Parses a specification into the definition, replacing what it held:
     * its operands and field definitions come from the specification, and
     * masked values are written over the sources (copyToDestination false).
     */
    public void parse(String specification, ServiceDefinition definition) {
        synchronized (definition) {
            parseKVZPSyntaxString(specification, definition);
            definition.load();
            definition.copyToDestination = false;
            definition.store();
        }
    }

    /** Starts the framework (counted); null takes its defaults. */
    public void initializeFramework(FrameworkDefinition definition) {
        if (definition != null) {
            definition.store();
        }
        initializeFramework0(definition);
    }

    /** Ends one start of the framework. */
    public void terminateFramework() {
        terminateFramework0();
    }

    /** Releases the library's class references; only a new KVZP may follow. */
    public void destroy() {
        destroy0();
    }

    /** Where the native library was loaded from, once loaded. */
    public static synchronized File libraryFile() {
        return loadedFrom;
    }

    /**
     * Loads the native library from the directory of the jar (or class
     * directory) holding this class, else from the first directory of
     * java.library.path that has it.
     */
    static synchronized void loadLibrary() {
        if (loadedFrom != null) {
            return;
        }
        List<File> directories = new ArrayList<>();
        File own = codeDirectory();
        if (own != null) {
            directories.add(own);
        }
        String path = System.getProperty("java.library.path", "");
        for (String entry : path.split(File.pathSeparator)) {
            if (!entry.isEmpty()) {
                directories.add(new File(entry));
            }
        }
        for (File directory : directories) {
            File candidate = new File(directory, LIBRARY_FILE);
            if (candidate.isFile()) {
                System.load(candidate.getAbsolutePath());
                loadedFrom = candidate.getAbsoluteFile();
                return;
            }
        }
        throw new UnsatisfiedLinkError(LIBRARY_FILE + " not found in " + directories);
    }

    private static File codeDirectory() {
        CodeSource source = KVZP.class.getProtectionDomain().getCodeSource();
        if (source == null || source.getLocation() == null) {
            return null;
        }
        try {
            File location = new File(source.getLocation().toURI());
            return location.isFile() ? location.getParentFile() : location;
        } catch (URISyntaxException | IllegalArgumentException e) {
            return null;
        }
    }

    native void init0();

    native void destroy0();

    native void initializeFramework0(FrameworkDefinition definition);

    native void terminateFramework0();

    native void parseKVZPSyntaxString(String specification, ServiceDefinition definition);
}
