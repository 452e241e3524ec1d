"""Masks the same 100,000 generated rows per provider with the library
(mask_bench, through Provider_Service) and with Python (mask_python.py), and
prints rows per second for both and their ratio.

  /usr/bin/python3 bench/compare.py [BUILD_DIR]     (default: build)
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the interpreter with python3-stdnum


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    bench = os.path.join(build, "bin", "mask_bench")
    if not os.access(bench, os.X_OK):
        sys.exit(f"no {bench}: build with -DKVZP_BENCHMARKS=ON (a Release build for figures)")
    with tempfile.TemporaryDirectory(prefix="kvzpcmp") as rows:
        subprocess.run([PYTHON, os.path.join(HERE, "mask_rows.py"), rows, "100000"], check=True)
        env = dict(os.environ, KVZP_BENCH_ROWS=rows, KVZPTRC="0")
        out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.5s"], env=env,
                             check=True, capture_output=True, text=True).stdout
        native = {}
        for b in json.loads(out)["benchmarks"]:
            if "error_message" in b:
                print(f"{b['name']}: {b['error_message']}", file=sys.stderr)
                continue
            native[b["name"].split("/")[1]] = (b["rows_per_second"], b.get("cell_errors", 0))
        py = {}
        lines = subprocess.run([PYTHON, os.path.join(HERE, "mask_python.py"), rows] + list(native), check=True,
                               capture_output=True, text=True).stdout.split("\n")
        for line in lines:
            if line:
                job, rate = line.split()
                py[job] = float(rate)
    print(f"{'provider':<8} {'library rows/s':>15} {'Python rows/s':>14} {'ratio':>7}")
    for job, (rate, _) in native.items():
        print(f"{job:<8} {rate:>15,.0f} {py[job]:>14,.0f} {rate / py[job]:>6.1f}x")


if __name__ == "__main__":
    main()
