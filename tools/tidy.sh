#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy over the program, its tests and
# the benchmark tools (the fuzz targets are left out: their entry points
# take their namespaces whole, and their reference models are long). A
# clang build directory of its own is configured, not built, for its
# compile database. Prints each finding, then a count; fails when there is
# one.
#
#   bash tools/tidy.sh [BUILD_DIRECTORY]     (make tidy: build-tidy)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${1:-build-tidy}
for tool in clang++ run-clang-tidy; do
  if ! command -v "$tool" >/dev/null; then
    echo "tidy: $tool is not installed (Debian: clang, clang-tidy)"
    exit 1
  fi
done
CXX=clang++ cmake -S . -B "$build" -DGRPSIFT_FUZZ=OFF >/dev/null || exit 1
log=$build/tidy.log
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
  "^$PWD/(src|tests|bench)/" >"$log" 2>&1
status=$?
# Without its colours, the command lines and the counts of what clang-tidy
# left out (system headers, checks that are off).
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -vE '^(clang-tidy(-[0-9]+)? |[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|Suppressed [0-9]+ warnings|Use -header-filter=)' |
  tee "$log.findings"
findings=$(grep -cE ': (warning|error): ' "$log.findings")
echo "tidy: $findings findings"
[ "$status" -eq 0 ] && [ "$findings" -eq 0 ]
