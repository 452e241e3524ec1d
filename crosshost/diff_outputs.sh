#!/bin/bash
# Compares the cross-host table's results of two builds and prints the
# results that changed, grouped by case (the case's name, type and pages).
#   crosshost/diff_outputs.sh OLD NEW [DRIVERS]
# OLD and NEW are build trees (crosshost.py runs the table over each with
# --out) or results files that crosshost.py --out wrote. DRIVERS is the build
# tree whose cross-host drivers (kvzp_xhost_c, kvzp_xhost_oracle,
# kvzp-crosshost.jar) run both builds: NEW by default, so that a build older
# than the drivers' job format runs the same table.
# Exit 0 when nothing changed, 1 when something did, 2 on a failed run.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '2,10p' "$0" >&2
  exit 2
fi
drivers=${3:-$2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

results() {  # results BUILD_OR_FILE NAME: prints the results file's path
  if [ -f "$1" ]; then
    echo "$1"
    return
  fi
  local build args=()
  build=$(cd "$1" && pwd) || exit 2
  args=(--build "$build" --drivers "$drivers" --out "$tmp/$2.out")
  local odbc=${KVZP_SQLITE_ODBC_DRIVER:-/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so}
  if [ -f "$odbc" ]; then
    args+=(--odbc-driver "$odbc")
  else
    args+=(--no-odbc)
  fi
  if [ -f "$build/lib/kvzp.jar" ] && [ -f "$drivers/crosshost/kvzp-crosshost.jar" ] && command -v java >/dev/null; then
    args+=(--java "$(command -v java)" --jar "$build/lib/kvzp.jar" --driver-jar "$drivers/crosshost/kvzp-crosshost.jar")
  else
    args+=(--hosts c,cli,oracle)
  fi
  # The table's own verdict does not matter here, only that it ran.
  /usr/bin/python3 "$here/crosshost.py" "${args[@]}" > "$tmp/$2.log" 2>&1
  if [ ! -s "$tmp/$2.out" ]; then
    echo "$1: the table did not run:" >&2
    tail -20 "$tmp/$2.log" >&2
    exit 2
  fi
  echo "$tmp/$2.out"
}

old=$(results "$1" old) || exit 2
new=$(results "$2" new) || exit 2
/usr/bin/python3 - "$old" "$new" <<'EOF'
import collections
import re
import sys

# The CLI host names the specification file it wrote in a temporary folder.
TEMP = re.compile(r"/tmp/tmp\w+/")


def load(path):
    """{(case id, row, field, host): result} of a results file."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            ident, row, field, host, result = line.rstrip("\n").split("\t", 4)
            out[(ident, int(row), field, host)] = TEMP.sub("<tmp>/", result)
    return out


old, new = load(sys.argv[1]), load(sys.argv[2])
changed = collections.defaultdict(list)
for key in sorted(set(old) | set(new)):
    a, b = old.get(key, "(none)"), new.get(key, "(none)")
    if a != b:
        changed[key[0]].append((key, a, b))
for ident, items in changed.items():
    print(ident)
    for (_, row, field, host), a, b in items:
        print(f"  row {row} {field} {host:9} {a}")
        print(f"  {'':{len(str(row)) + len(field) + 15}}-> {b}")
cells = sum(len(items) for items in changed.values())
print(f"{cells} results changed in {len(changed)} cases (of {len(set(old) | set(new))} results)")
sys.exit(1 if changed else 0)
EOF
