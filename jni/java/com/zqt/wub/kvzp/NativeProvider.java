package com.zqt.wub.kvzp;

import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** One provider instance of the framework, started from a service definition. */
public final class NativeProvider {
    static {
        KVZP.loadLibrary();
    }

    private final ServiceDefinition definition;
    /**
     * Held by every call on the instance: an instance serves one call at a
     * time, so threads that share a provider take turns (separate providers
     * run in parallel).
     */
    private final Object calls = new Object();
    private int handle;
    /**
     * Tests only: run by a starting instance between the store of its
     * definition and its start, where another thread's change of the
     * definition must wait.
     */
    static volatile Runnable startHook;
    /** Read by the native methods: whether error texts show values of the data. */
    private boolean showValues;
    /** The instance's own native block: what its service calls need of the definition. */
    private long pointer;

    /**
     * Starts an instance of the definition's provider. A second instance of
     * the same provider on the same thread needs allowSecondInstance. Threads
     * may share one definition, each starting its own instances from it: the
     * definition is stored and read under its lock while an instance starts,
     * and never read afterwards.
     */
    public NativeProvider(ServiceDefinition definition, boolean allowSecondInstance) {
        this(definition, allowSecondInstance, false);
    }

    /**
     * As above; with showValues the error texts of this instance (its
     * fields' errorMessage and its exceptions' detail) show the values of
     * the data that the messages name, which are otherwise shown as
     * {@code <value>}.
     */
    public NativeProvider(ServiceDefinition definition, boolean allowSecondInstance, boolean showValues) {
        this.definition = definition;
        this.showValues = showValues;
        synchronized (definition) {
            definition.store();
            Runnable hook = startHook;
            if (hook != null) {
                hook.run();
            }
            handle = initializeProvider0(definition.serviceId, definition, allowSecondInstance);
        }
    }

    /**
     * Whether the error texts of later calls show the values of the data
     * (source values, values derived from them, masked values) or
     * {@code <value>} in their place, as they do unless asked.
     */
    public void setShowValues(boolean showValues) {
        this.showValues = showValues;
    }

    public boolean isShowingValues() {
        return showValues;
    }

    /** The framework's handle of the instance; 0 once terminated. */
    public int getHandle() {
        synchronized (calls) {
            return handle;
        }
    }

    /**
     * Masks the rows: their values go to the native blocks, through the
     * provider and back into the fields (values, error codes and messages).
     * A field of a column the provider writes gets back only what the
     * provider wrote: a failing row or cell, and a row the provider did not
     * reach, come back with a null source and their error code, also when
     * the call throws. A value the binding cannot carry (longer than its
     * sourceSize, holding a zero character, not valid UTF-16) fails its
     * own row the same way, with its code (1609 or 22) and a message; the
     * row is left out of the rows the provider sees, the other rows are
     * masked and nothing is thrown for it. Threads may share a provider:
     * its calls are served one at a time, each with its own rows.
     */
    public void service(RowSet rows) {
        synchronized (calls) {
            rows.store();
            try {
                serviceProvider0(handle, definition, rows);
            } finally {
                rows.load();
            }
        }
    }

    /** Ends the instance, once the call it is serving (if any) has ended. */
    public void terminate() {
        synchronized (calls) {
            terminateProvider0(handle);
            handle = 0;
        }
    }

    native int initializeProvider0(String serviceId, ServiceDefinition definition, boolean allowSecondInstance);

    native void serviceProvider0(int handle, ServiceDefinition definition, RowSet rows);

    native void terminateProvider0(int handle);
}
