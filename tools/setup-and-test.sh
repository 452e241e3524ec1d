#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds with all cores
# and runs every test. Usage: tools/setup-and-test.sh [--sanitize]
# --sanitize builds with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, with clang's check of every call through a
# function pointer against the callee's type.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake pkg-config python3
          libgtest-dev libgmock-dev libbenchmark-dev
          libicu-dev icu-devtools libexpat1-dev libssl-dev libapr1-dev
          antlr3 libantlr3c-dev unixodbc-dev libsqliteodbc python3-stdnum libsqlite3-dev
          openjdk-17-jdk-headless junit5 clang libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-clang
  opts=(-DCMAKE_BUILD_TYPE=Debug -DKVZP_SANITIZE=ON -DKVZP_BENCHMARKS=OFF
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
cmake -S . -B "$build" "${opts[@]}"
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
