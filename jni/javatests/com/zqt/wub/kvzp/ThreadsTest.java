package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** Eight Java threads, each with its own instances, from their own definitions or from shared ones. */
class ThreadsTest {
    private static final String[] SPECS = {
        "PRO=AFF, MTD=HASH, SEED=\"ACME\", FLDDEF1=(NAME=TXT, DT=WVARCHAR_SZ, LEN=60)",
        "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=WVARCHAR_SZ, LEN=60)",
    };
    private static final String[] INPUTS = {"Hello World", "4111111111111111"};
    private static final String[] OUTPUTS = {"Yzhby Xagrt", "4111128769021319"};

    @Test
    void eightThreadsMaskInParallel() throws Exception {
        Binding.get();
        ExecutorService pool = Executors.newFixedThreadPool(8);
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < 8; ++t) {
            final int which = t % 2;
            Callable<Integer> task = () -> {
                ServiceDefinition def = Binding.get().parse(SPECS[which]);
                NativeProvider provider = new NativeProvider(def, false);
                Field[] fields = new Field[25];
                Row[] rows = new Row[fields.length];
                for (int i = 0; i < fields.length; ++i) {
                    fields[i] = new Field(Field.WVARCHAR_SZ, INPUTS[which], 122);
                    rows[i] = new Row(fields[i]);
                }
                RowSet set = new RowSet(rows);
                int masked = 0;
                for (int round = 0; round < 40; ++round) {
                    for (Field f : fields) {
                        f.source = INPUTS[which];
                    }
                    provider.service(set);
                    for (Field f : fields) {
                        assertEquals(OUTPUTS[which], f.source);
                        ++masked;
                    }
                }
                provider.terminate();
                set.release();
                def.release();
                return masked;
            };
            results.add(pool.submit(task));
        }
        for (Future<Integer> r : results) {
            assertEquals(25 * 40, r.get().intValue());
        }
        pool.shutdown();
    }

    /**
     * Definitions that threads share: a code page, seeded swaps (whose
     * draws another thread's swap must not shift), columns the provider
     * only reads.
     */
    private static final String[] SHARED = {
        "PROVIDER=AFF, METHOD=HASH, SEED=\"K\", SRC=\"V\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40, CP=37), "
            + "FLDDEF2=(NAME=NUMX, DT=INTEGER)",
        "PROVIDER=DS, SWAP_FIELD=\"V\", SEED=7, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)",
        "PROVIDER=CCN, SRC=\"V\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40), FLDDEF2=(NAME=NUMX, DT=INTEGER)",
        "PROVIDER=DS, SWAP_FIELD=\"V\", SEED=11, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)",
        "PROVIDER=DS, SWAP_FIELD=\"V\", SEED=4242, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40)",
    };
    private static final String[] VALUES = {"Alice Smith", "4111111111111111", "Bob", "5500000000000004",
        "Carol", "340000000000009", "Dave", "4111111111111112"};
    /** Rows a call: a swap draws once a row, so its calls overlap those of other threads. */
    private static final int ROWS = 32;
    /** Calls an instance serves, each over the same values. */
    private static final int CALLS = 3;

    /**
     * Masks ROWS values through a new instance of the definition (of
     * `fields` field definitions, counted before the threads start), CALLS
     * times: each cell's value and code, each call.
     */
    private static List<String> maskValues(ServiceDefinition def, int fields) {
        return serveValues(new NativeProvider(def, true), fields);
    }

    /** The same through an instance started before; it ends the instance. */
    private static List<String> serveValues(NativeProvider provider, int fields) {
        Row[] rows = new Row[ROWS];
        for (int i = 0; i < rows.length; ++i) {
            Field value = new Field(Field.VARCHAR_SZ, null, 41);
            rows[i] = fields > 1 ? new Row(value, new Field(9, null, 4)) : new Row(value);
        }
        RowSet set = new RowSet(rows);
        List<String> out = new ArrayList<>();
        try {
            for (int call = 0; call < CALLS; ++call) {
                for (int i = 0; i < rows.length; ++i) {
                    rows[i].fields[0].source = VALUES[i % VALUES.length];
                }
                provider.service(set);
                for (Row r : rows) {
                    out.add(r.fields[0].source + " " + r.fields[0].errorCode);
                }
            }
        } finally {
            provider.terminate();
            set.release();
        }
        return out;
    }

    /**
     * Eight threads start and serve instances of shared definitions, the
     * seeded swaps among them at the same time, while another thread
     * stores and loads the definitions over and over: every result is the
     * one-thread result (and the sanitizer build sees no fault).
     */
    @Test
    void threadsSharingADefinitionGiveTheOneThreadResults() throws Exception {
        Binding.get();
        ServiceDefinition[] defs = new ServiceDefinition[SHARED.length];
        int[] fields = new int[SHARED.length];
        List<List<String>> expected = new ArrayList<>();
        for (int d = 0; d < defs.length; ++d) {
            defs[d] = Binding.get().parse(SHARED[d]);
            fields[d] = defs[d].fieldDefinitions.size();
            expected.add(maskValues(defs[d], fields[d]));
        }
        assertEquals("Xhboq Hriam 0", expected.get(0).get(0));
        assertEquals(expected.get(1), maskValues(defs[1], fields[1]));
        assertNotEquals(expected.get(1), expected.get(3));
        final int threads = 8;
        final int rounds = 30;
        ExecutorService pool = Executors.newFixedThreadPool(threads + 1);
        AtomicBoolean done = new AtomicBoolean();
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        Future<Integer> racer = pool.submit(() -> {
            start.await();
            int stored = 0;
            while (!done.get()) {
                for (ServiceDefinition def : defs) {
                    def.store();
                    def.load();
                    ++stored;
                    Thread.yield();  // the lock to the threads starting instances now and then
                }
            }
            return stored;
        });
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            final int first = t;
            results.add(pool.submit(() -> {
                start.await();
                int checked = 0;
                for (int round = 0; round < rounds; ++round) {
                    // In each round most threads serve one of the seeded swaps.
                    int d = (first + round) % defs.length;
                    assertEquals(expected.get(d), maskValues(defs[d], fields[d]), SHARED[d]);
                    ++checked;
                }
                return checked;
            }));
        }
        try {
            for (Future<Integer> r : results) {
                assertEquals(rounds, r.get().intValue());
            }
        } finally {
            done.set(true);
        }
        assertTrue(racer.get() > 0);
        pool.shutdown();
        for (ServiceDefinition def : defs) {
            def.release();
        }
    }

    /**
     * An instance keeps what it needs of its definition from its start:
     * eight threads start instances of one definition while another thread
     * stores it over and over; then that thread gives the definition's
     * field another data type and stores it again and again while the eight
     * serve their rows. Every result is the one the definition gave at their
     * start (never a refusal of the cells as of another type).
     */
    @Test
    void instancesKeepTheirDefinitionAsItWasAtTheirStart() throws Exception {
        Binding.get();
        ServiceDefinition def = Binding.get().parse(SHARED[0]);
        final int fields = def.fieldDefinitions.size();
        final List<String> expected = maskValues(def, fields);
        assertEquals("Xhboq Hriam 0", expected.get(0));
        final int threads = 8;
        ExecutorService pool = Executors.newFixedThreadPool(threads + 1);
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        AtomicInteger started = new AtomicInteger();
        CountDownLatch changed = new CountDownLatch(1);
        AtomicBoolean done = new AtomicBoolean();
        Future<Integer> racer = pool.submit(() -> {
            start.await();
            int stored = 0;
            while (started.get() < threads) {
                def.store();
                ++stored;
                Thread.yield();
            }
            synchronized (def) {
                def.fieldDefinitions.get(0).id = Field.WVARCHAR_SZ;
                def.store();
            }
            changed.countDown();
            while (!done.get()) {
                def.store();
                ++stored;
                Thread.yield();
            }
            return stored;
        });
        List<Future<List<String>>> results = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            results.add(pool.submit(() -> {
                start.await();
                NativeProvider provider = new NativeProvider(def, true);
                started.incrementAndGet();
                changed.await();
                return serveValues(provider, fields);
            }));
        }
        try {
            for (Future<List<String>> r : results) {
                assertEquals(expected, r.get());
            }
        } finally {
            done.set(true);
        }
        assertTrue(racer.get() > 0);
        pool.shutdown();
        def.release();
    }
    /** Specifications whose instances threads share, and values each thread masks. */
    private static final String[] SHARED_PROVIDER = {
        "PROVIDER=AFF, METHOD=HASH, SEED=\"S\", FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=40, CP=1252)",
        "PROVIDER=EML, FLDDEF1=(NAME=V, DT=VARCHAR_SZ, LEN=80)",
    };
    /** EML numbers its masks afresh each call: a cell is its own when it ends with its value's domain. */
    private static final boolean[] DOMAIN_ONLY = {false, true};
    private static final String[][] OWN_VALUES = {
        {"Hello World", "Secret Value", "Alice Smith", "Bob Jones"},
        {"jane.doe@corp.example.com", "bob@mail.example.org", "x.y@z.example.net", "ann.lee@shop.example.com"},
    };

    /** Masks one value through a provider of its own. */
    private static String maskAlone(String spec, String value) {
        Field f = new Field(Field.VARCHAR_SZ, value, 81);
        RowSet set = new RowSet(new Row[] {new Row(f)});
        Binding.mask(spec, set);
        set.release();
        assertEquals(0, f.errorCode, spec + " " + value);
        return (String) f.source;
    }

    /**
     * Threads sharing one provider, each with its own value in every row of
     * its own rows: every cell comes back as its own value's mask, in every
     * call (the provider serves one call at a time; without that, cells take
     * another thread's mask or value, or the framework refuses the call).
     */
    @Test
    void threadsSharingOneProviderEachGetTheirOwnMasks() throws Exception {
        Binding.get();
        for (int s = 0; s < SHARED_PROVIDER.length; ++s) {
            final String spec = SHARED_PROVIDER[s];
            final String[] values = OWN_VALUES[s];
            final String[] masks = new String[values.length];
            final boolean domainOnly = DOMAIN_ONLY[s];
            for (int v = 0; v < values.length; ++v) {
                masks[v] = maskAlone(spec, values[v]);
                assertNotEquals(values[v], masks[v]);
                if (domainOnly) {
                    masks[v] = masks[v].substring(masks[v].indexOf('@'));
                }
            }
            ServiceDefinition def = Binding.get().parse(spec);
            NativeProvider provider = new NativeProvider(def, true);
            ExecutorService pool = Executors.newFixedThreadPool(values.length);
            CyclicBarrier start = new CyclicBarrier(values.length);
            List<Future<Integer>> results = new ArrayList<>();
            for (int t = 0; t < values.length; ++t) {
                final int mine = t;
                results.add(pool.submit(() -> {
                    Row[] rows = new Row[50];
                    for (int i = 0; i < rows.length; ++i) {
                        rows[i] = new Row(new Field(Field.VARCHAR_SZ, null, 81));
                    }
                    RowSet set = new RowSet(rows);
                    int right = 0;
                    try {
                        start.await();
                        for (int call = 0; call < 150; ++call) {
                            for (Row r : rows) {
                                r.fields[0].source = values[mine];
                            }
                            provider.service(set);
                            for (Row r : rows) {
                                String got = (String) r.fields[0].source;
                                if (domainOnly) {
                                    assertTrue(got != null && got.endsWith(masks[mine]) && !got.equals(values[mine]),
                                        spec + ": " + got);
                                } else {
                                    assertEquals(masks[mine], got, spec);
                                }
                                assertEquals(0, r.fields[0].errorCode, spec);
                                ++right;
                            }
                        }
                    } finally {
                        set.release();
                    }
                    return right;
                }));
            }
            try {
                for (Future<Integer> r : results) {
                    assertEquals(50 * 150, r.get().intValue());
                }
            } finally {
                pool.shutdown();
                provider.terminate();
                def.release();
            }
        }
    }

    /** The index of the operand whose text is {@code text}. */
    private static int operandOf(ServiceDefinition def, String text) {
        for (int i = 0; i < def.initializationOperands.size(); ++i) {
            if (text.equals(def.initializationOperands.get(i).sValue)) {
                return i;
            }
        }
        fail("no operand " + text);
        return -1;
    }

    /**
     * An instance starts from the definition as one store left it whole:
     * while another thread switches a shared definition between two forms
     * (each switch made and stored under the definition's lock), threads
     * start instances from it over and over. A form names its column in its
     * operands and in its field, so a start from a mix of the two fails
     * (the source column is not found); every instance masks as one form
     * does.
     */
    @Test
    void instancesStartFromOneWholeStoreOfASharedDefinition() throws Exception {
        Binding.get();
        final String[][] forms = {{"K", "V"}, {"Q", "W"}};  // seed, column
        final String value = "Alice Smith";
        final List<String> expected = new ArrayList<>();
        for (String[] form : forms) {
            expected.add(maskAlone(formSpec(form), value));
        }
        assertNotEquals(expected.get(0), expected.get(1));
        ServiceDefinition def = Binding.get().parse(formSpec(forms[0]));
        final int seedOperand = operandOf(def, "K");
        final int sourceOperand = operandOf(def, "V");
        final int threads = 6;
        final int rounds = 300;
        ExecutorService pool = Executors.newFixedThreadPool(threads + 1);
        AtomicBoolean done = new AtomicBoolean();
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        Future<Integer> racer = pool.submit(() -> {
            start.await();
            int switched = 0;
            while (!done.get()) {
                String[] form = forms[switched % 2];
                synchronized (def) {
                    def.initializationOperands.get(seedOperand).sValue = form[0];
                    def.initializationOperands.get(sourceOperand).sValue = form[1];
                    def.fieldDefinitions.get(0).columnName = form[1];
                    def.store();
                }
                ++switched;
            }
            return switched;
        });
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < threads; ++t) {
            results.add(pool.submit(() -> {
                start.await();
                Field f = new Field(Field.VARCHAR_SZ, null, 41);
                RowSet set = new RowSet(new Row[] {new Row(f)});
                int started = 0;
                try {
                    for (int round = 0; round < rounds; ++round) {
                        NativeProvider provider = new NativeProvider(def, true);
                        try {
                            f.source = value;
                            provider.service(set);
                        } finally {
                            provider.terminate();
                        }
                        assertEquals(0, f.errorCode);
                        assertTrue(expected.contains((String) f.source), String.valueOf(f.source));
                        ++started;
                    }
                } finally {
                    set.release();
                }
                return started;
            }));
        }
        try {
            for (Future<Integer> r : results) {
                assertEquals(rounds, r.get().intValue());
            }
        } finally {
            done.set(true);
        }
        assertTrue(racer.get() > 0);
        pool.shutdown();
        def.release();
    }

    /**
     * A change of a shared definition made while an instance starts from it
     * waits for the start: another thread switches the definition to a
     * second form (under the definition's lock, as a change is made) right
     * between the store and the start of the instance, and the instance
     * still masks as the first form; a later instance masks as the second.
     */
    @Test
    void aChangeOfTheDefinitionWaitsForTheInstanceStartingFromIt() throws Exception {
        Binding.get();
        final String[][] forms = {{"K", "V"}, {"Q", "W"}};  // seed, column
        final String value = "Alice Smith";
        final String first = maskAlone(formSpec(forms[0]), value);
        final String second = maskAlone(formSpec(forms[1]), value);
        assertNotEquals(first, second);
        ServiceDefinition def = Binding.get().parse(formSpec(forms[0]));
        final int seedOperand = operandOf(def, "K");
        final int sourceOperand = operandOf(def, "V");
        Thread changer = new Thread(() -> {
            synchronized (def) {
                def.initializationOperands.get(seedOperand).sValue = forms[1][0];
                def.initializationOperands.get(sourceOperand).sValue = forms[1][1];
                def.fieldDefinitions.get(0).columnName = forms[1][1];
                def.store();
            }
        });
        // In the window: the changer either waits for the definition's lock
        // or has made its change, before the instance starts.
        NativeProvider.startHook = () -> {
            changer.start();
            Thread.State state;
            while ((state = changer.getState()) != Thread.State.BLOCKED && state != Thread.State.TERMINATED) {
                Thread.onSpinWait();
            }
        };
        NativeProvider provider;
        try {
            provider = new NativeProvider(def, true);
        } finally {
            NativeProvider.startHook = null;
        }
        changer.join();
        assertEquals(first, serveOne(provider, value));
        assertEquals(second, serveOne(new NativeProvider(def, true), value));
        def.release();
    }

    /** Masks one value through the provider, then ends it. */
    private static String serveOne(NativeProvider provider, String value) {
        Field f = new Field(Field.VARCHAR_SZ, value, 41);
        RowSet set = new RowSet(new Row[] {new Row(f)});
        try {
            provider.service(set);
        } finally {
            provider.terminate();
            set.release();
        }
        assertEquals(0, f.errorCode);
        return (String) f.source;
    }

    private static String formSpec(String[] form) {
        return "PROVIDER=AFF, METHOD=HASH, SEED=\"" + form[0] + "\", SRC=\"" + form[1] + "\", FLDDEF1=(NAME="
            + form[1] + ", DT=VARCHAR_SZ, LEN=40)";
    }
}
