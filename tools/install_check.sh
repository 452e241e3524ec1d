#!/usr/bin/env bash
# Installs a build into an empty prefix and uses the installed tree alone (no
# LD_LIBRARY_PATH, KVZPERRL or KVZPLIBL): the C example through pkg-config and
# through find_package, the command-line host on samples (the lookup one
# included), and the Java example against the installed jar.
#   install_check.sh BUILD_DIR EXAMPLES_DIR MASK_CHECK_PY DATA_DIR LIBDIR
# Optional: KVZP_SQLITE_ODBC_DRIVER (lookup sample), JAVA and JAVAC.
set -euo pipefail
build=$(realpath "$1") examples=$(realpath "$2") mask_check=$(realpath "$3") data=$(realpath "$4") libdir=$5

# A search path (PKG_CONFIG_PATH) cannot name a folder holding ':' or ';',
# and pkg-config's flags cannot carry shell characters: with such a TMPDIR
# the work folder is made in the build folder.
tmp=${TMPDIR:-/tmp}
case $tmp in *[!A-Za-z0-9._/@=+-]*) tmp=$build ;; esac
work=$(mktemp -d "$tmp/.kvzp-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The compilers' own temporary files go there too: gcc leaves its linker
# resolution file behind when TMPDIR holds '='.
export TMPDIR=$work
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "install"; }
unset LD_LIBRARY_PATH KVZPERRL KVZPLIBL KVZPICUDIR KVZPTRCL
export KVZPTRC=0
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
lib=$prefix/$libdir

# The layout, and no path into the build tree.
for f in "$lib/KVZProvider.9.1.so" "$lib/KVZNIDPrvLib.9.1.so" "$lib/KVZPLDSRDQLib.9.1.so" \
         "$prefix/share/kvzp/KVZPErrMsgs_EN.xml" "$prefix/bin/kvzp_mask" "$prefix/include/kvzp/kvzp_provider.h" \
         "$lib/cmake/kvzp/kvzpConfig.cmake" "$lib/pkgconfig/kvzp.pc"; do
  [ -e "$f" ] || fail "not installed: $f"
done
[ ! -e "$lib/KVZPErrMsgs_EN.xml" ] || fail "the message file belongs in share/kvzp only"
# RUNPATHs of $ORIGIN entries only (no empty one: that is the working directory).
/usr/bin/python3 "$(dirname "$0")/../cmake/check_runpath.py" --origin-only "$prefix" || fail "RUNPATH not relative"
for h in "$prefix"/include/kvzp/*.h; do
  echo "#include <$(basename "$h")>" | cc -std=c11 -fsyntax-only -Wall -Werror -x c $(pkg-config --cflags kvzp) - ||
    fail "$h does not compile alone"
done

# The C example from a folder of its own.
cd "$work"
cc -std=c11 -Wall -Wextra -Werror "$examples/mask_values.c" $(pkg-config --cflags --libs kvzp) -o mask_values
# Exit 1: the last sample value is refused.
rc=0; ./mask_values > c.out || rc=$?
[ "$rc" = 1 ] || { cat c.out; fail "mask_values exited $rc, not 1, with a refused value"; }
grep -q '^12345678Z    -> error' c.out || fail "mask_values: refused value not reported"
./mask_values "PROVIDER=NID, SWITCH=ES, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)" 1234567L > ok.out || fail "mask_values: valid values exit $?" 
cat c.out
grep -q '^1234567L     -> 2044628C$' c.out || fail "mask_values: DNI not masked as expected"
grep -q '^X1234567L    -> X2044628C$' c.out || fail "mask_values: NIE not masked as expected"
grep -q '^NULL         -> NULL$' c.out || fail "mask_values: NULL not kept"
# A failing Provider_Init prints the framework's formatted message.
./mask_values "PROVIDER=NID, FLDDEF1=(NAME=DNI, DT=CHAR, LEN=11)" 1234567L > bad.out 2> bad.err && fail "no switch accepted"
grep -q 'UJX[0-9]*E' bad.err || { cat bad.err; fail "no formatted message"; }
# A refused Provider_Init: its entries, with their tokens.
./mask_values "PROVIDER=CCN, FLDDEF1=(NAME=CARD, DT=CHAR, LEN=20), FLDDEF2=(NAME=card, DT=CHAR, LEN=20)" 1 \
  > dup.out 2> dup.err && fail "a field defined twice accepted"
grep -q 'UJX1200E: Field definitions 1 (CARD) and 2 (card) name the same field' dup.err &&
  ! grep -q 'UNKNOWN TOKEN' dup.err || { cat dup.err; fail "Provider_Init's entries not formatted"; }
# A refused parameter generation: the generator's entries, formatted.
./mask_values "PROVIDER=CCN, FLDDEF1=(NAME=A, NAME=B, DT=CHAR, LEN=20)" 1 > gen.out 2> gen.err && fail "two names accepted"
grep -q '^ParmGen_Service failed: 7055$' gen.err && grep -q 'UJX2970E: Field definition FLDDEF1 is given two names, A and B' gen.err ||
  { cat gen.err; fail "ParmGen's entries not formatted"; }
# A failed call masks nothing: no row shows as masked.
./mask_values "PROVIDER=AFF, METHOD=HASH, FLDDEF1=(NAME=A, DT=TIME)" x > time.out 2> time.err && fail "TIME accepted"
grep -q '^x            -> error 5634$' time.out || { cat time.out; fail "a failed call's row shown as masked"; }

cmake -S "$examples" -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" > cmake.log || { cat cmake.log; fail "find_package"; }
cmake --build cmake-build > cmake.log || { cat cmake.log; fail "find_package build"; }
./cmake-build/mask_values > fp.out || true  # exit 1: the refused sample value
grep -q '^1234567L     -> 2044628C$' fp.out || fail "find_package example"

# The command-line host.
samples="nid_es hash ccn"
[ -n "${KVZP_SQLITE_ODBC_DRIVER:-}" ] && samples="$samples lkp"
for s in $samples; do
  /usr/bin/python3 "$mask_check" "$prefix/bin/kvzp_mask" "$data" sample "$s" || fail "kvzp_mask sample $s"
done

# Java.
if [ -e "$lib/kvzp.jar" ] && [ -n "${JAVAC:-}" ] && [ -n "${JAVA:-}" ]; then
  mkdir java
  "$JAVAC" -J-XX:-UsePerfData -d java -cp "$lib/kvzp.jar" "$examples/MaskValues.java"
  "$JAVA" -XX:-UsePerfData -cp "$lib/kvzp.jar:java" MaskValues > java.out || { cat java.out; fail "MaskValues"; }
  cat java.out
  for want in 'masked: 2044628C' 'masked: X-2044628-C' 'masked: 2021-02-28' 'error 55: .*Source' \
              'refused specification: code [0-9]'; do
    grep -q "^$want" java.out || fail "MaskValues: no line '$want'"
  done
else
  echo "no kvzp.jar or JDK: the Java example is skipped"
fi
echo "installed tree works alone"
