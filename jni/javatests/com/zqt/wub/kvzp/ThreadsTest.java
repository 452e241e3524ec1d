package com.zqt.wub.kvzp;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

import org.junit.jupiter.api.Test;

import com.zqt.wub.kvzp.internal.ServiceDefinition;

/** Eight Java threads, each with its own definitions and instances. */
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
}
