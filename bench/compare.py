"""Masks the same 100,000 generated rows per job with the library (mask_bench,
through Provider_Service) and with Python (mask_python.py), and prints a
Markdown table of rows per second on both sides, their ratio and the values
each side refused (cell errors). A job that mask_bench skipped stays in the
table with its message.

  /usr/bin/python3 bench/compare.py [BUILD_DIR]     (default: build)

mask_bench's own warnings and errors go to standard error unchanged.
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the interpreter with python3-stdnum
ROWS = 100000
MIN_TIME = "0.5"  # seconds; Google Benchmark 1.7 takes a plain number


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
    bench = os.path.join(build, "bin", "mask_bench")
    if not os.access(bench, os.X_OK):
        sys.exit(f"no {bench}: build with -DKVZP_BENCHMARKS=ON (a Release build for figures)")
    with tempfile.TemporaryDirectory(prefix="kvzpcmp") as rows:
        subprocess.run([PYTHON, os.path.join(HERE, "mask_rows.py"), rows, str(ROWS)], check=True)
        # The lookup provider loads the RDQ data source library by name.
        library_path = os.path.join(build, "lib")
        if os.environ.get("LD_LIBRARY_PATH"):
            library_path += ":" + os.environ["LD_LIBRARY_PATH"]
        env = dict(os.environ, KVZP_BENCH_ROWS=rows, KVZPTRC="0", LD_LIBRARY_PATH=library_path)
        run = subprocess.run([bench, "--benchmark_format=json", f"--benchmark_min_time={MIN_TIME}"], env=env,
                             stdout=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit(f"mask_bench ended with {run.returncode}")
        native = {}
        for b in json.loads(run.stdout)["benchmarks"]:
            job = b["name"].split("/")[1]
            if b.get("error_occurred"):
                native[job] = (None, " ".join(b.get("error_message", "skipped").split()))
            else:
                native[job] = (b["rows_per_second"], b.get("cell_errors", 0))
        py = {}
        lines = subprocess.run([PYTHON, os.path.join(HERE, "mask_python.py"), rows] + list(native), check=True,
                               stdout=subprocess.PIPE, text=True).stdout.split("\n")
        for line in lines:
            if line:
                job, rate, errors = line.split()
                py[job] = (float(rate), int(errors))
    print("| job | library rows/s | library errors | Python rows/s | Python errors | ratio |")
    print("|---|---:|---:|---:|---:|---:|")
    for job, (rate, errors) in native.items():
        prate, perrors = py.get(job, (None, None))
        pcells = f"{prate:,.0f} | {perrors:,}" if prate else "- | -"
        if rate is None:
            print(f"| {job} | skipped: {errors} | - | {pcells} | - |")
            continue
        ratio = f"{rate / prate:.1f}x" if prate else "-"
        print(f"| {job} | {rate:,.0f} | {errors:,.0f} | {pcells} | {ratio} |")


if __name__ == "__main__":
    main()
