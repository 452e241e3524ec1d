import com.zqt.wub.kvzp.Field;
import com.zqt.wub.kvzp.KVZP;
import com.zqt.wub.kvzp.KVZPException;
import com.zqt.wub.kvzp.NativeProvider;
import com.zqt.wub.kvzp.Row;
import com.zqt.wub.kvzp.RowSet;
import com.zqt.wub.kvzp.internal.FrameworkDefinition;
import com.zqt.wub.kvzp.internal.InitializationOperand;
import com.zqt.wub.kvzp.internal.ServiceDefinition;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * The cross-host table through the Java binding: java CrossHostJava JOBS.
 * JOBS and the result lines as for kvzp_xhost_c, the cells the hex of UTF-8
 * text and "OK" followed by the hex of the UTF-8 result (a Field of 512
 * bytes, narrow or wide). All rows of a case
 * go in one row set.
 */
public final class CrossHostJava {
    private static final int RETURN_WARNINGS = 4130;
    private static final int CELL_BYTES = 512;

    private static final class Job {
        String id;
        String spec;
        final List<String> names = new ArrayList<>();
        final List<Integer> types = new ArrayList<>();
        final List<Boolean> written = new ArrayList<>();
        final List<String[]> rows = new ArrayList<>();
    }

    private CrossHostJava() {
    }

    private static String fromHex(String hex) {
        byte[] b = new byte[hex.length() / 2];
        for (int i = 0; i < b.length; i++) {
            b[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        }
        return new String(b, StandardCharsets.UTF_8);
    }

    private static String toHex(String text) {
        StringBuilder sb = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            sb.append(String.format("%02x", b & 0xff));
        }
        return sb.toString();
    }

    private static String oneLine(String s) {
        return s == null ? "" : s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    }

    private static void run(KVZP kvzp, Job job, PrintStream out) {
        int n = job.rows.size();
        String[][] results = new String[n][job.names.size()];
        ServiceDefinition def = null;
        NativeProvider provider = null;
        RowSet set = null;
        try {
            def = kvzp.parse(job.spec);
            provider = new NativeProvider(def, true);
            Row[] rows = new Row[n];
            for (int r = 0; r < n; r++) {
                Field[] fields = new Field[job.names.size()];
                for (int k = 0; k < fields.length; k++) {
                    String cell = k < job.rows.get(r).length ? job.rows.get(r)[k] : "-";
                    String value = cell.equals("-") ? null : fromHex(cell.substring(1));
                    fields[k] = new Field(job.types.get(k), value, CELL_BYTES);
                }
                rows[r] = new Row(fields);
            }
            set = new RowSet(rows);
            provider.service(set);
            for (int r = 0; r < n; r++) {
                Row row = rows[r];
                for (int k = 0; k < job.names.size(); k++) {
                    Field f = row.fields[k];
                    boolean nullSource = job.rows.get(r).length <= k || job.rows.get(r)[k].equals("-");
                    if (f.source instanceof String && (f.errorCode == 0 || !row.hasError)) {
                        results[r][k] = "OK " + toHex((String) f.source);
                    } else if (f.source == null && !row.hasError && (f.errorCode == 0 || nullSource)) {
                        results[r][k] = "NULL";
                    } else {
                        results[r][k] = "ERR " + f.errorCode + " " + oneLine(f.errorMessage);
                    }
                }
            }
        } catch (KVZPException e) {
            String why = "ERR " + e.getCode() + " " + oneLine(e.getMessage() + ": " + e.getDetail());
            for (String[] row : results) {
                java.util.Arrays.fill(row, why);
            }
        } finally {
            if (provider != null) {
                provider.terminate();
            }
            if (def != null) {
                def.release();
            }
            if (set != null) {
                set.release();
            }
        }
        for (int r = 0; r < n; r++) {
            for (int k = 0; k < job.names.size(); k++) {
                if (job.written.get(k)) {
                    out.println(job.id + "\t" + r + "\t" + job.names.get(k) + "\t" + results[r][k]);
                }
            }
        }
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 1) {
            System.err.println("usage: java CrossHostJava JOBS");
            System.exit(2);
        }
        KVZP kvzp = new KVZP(false);
        FrameworkDefinition fw = new FrameworkDefinition();
        fw.initializationOperands.add(new InitializationOperand(RETURN_WARNINGS, 1));
        kvzp.initializeFramework(fw);
        fw.release();
        PrintStream out = new PrintStream(System.out, false, StandardCharsets.UTF_8);
        Job job = null;
        try (BufferedReader in = Files.newBufferedReader(Paths.get(args[0]), StandardCharsets.UTF_8)) {
            String line;
            while ((line = in.readLine()) != null) {
                String[] item = line.split("\t", -1);
                switch (item[0]) {
                    case "C":
                        job = new Job();
                        job.id = item[1];
                        job.spec = item[2];
                        break;
                    case "F":
                        job.names.add(item[1]);
                        job.types.add(Integer.parseInt(item[2]));
                        job.written.add(item[4].equals("1"));
                        break;
                    case "R":
                        job.rows.add(java.util.Arrays.copyOfRange(item, 1, item.length));
                        break;
                    case "E":
                        run(kvzp, job, out);
                        break;
                    default:
                        break;
                }
            }
        }
        out.flush();
        kvzp.terminateFramework();
        kvzp.destroy();
    }
}
