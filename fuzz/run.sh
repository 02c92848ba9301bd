#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for a bounded time from the seed corpus in
# fuzz/corpus/<target>. A crash fails the run and leaves its input in
# build-fuzz/crashes/ to become a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-12}
build=build-fuzz
shopt -s nullglob
sources=(fuzz/*_fuzzer.cc)
if ((${#sources[@]} == 0)); then echo "no fuzz targets"; exit 0; fi
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGRPSIFT_FUZZ=ON -DGRPSIFT_SANITIZE=ON >/dev/null
targets=$(for s in "${sources[@]}"; do basename "$s" .cc; done)
cmake --build "$build" -j "$(nproc)" --target $targets >/dev/null
mkdir -p "$build/crashes"
status=0
for source in "${sources[@]}"; do
  name=$(basename "$source" .cc)
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for ${seconds}s"
  if ! "$build/$name" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 >"$build/$name.log" 2>&1; then
    echo "$name: crash found"; tail -40 "$build/$name.log"; status=1
  fi
  grep -E 'stat::number_of_executed_units' "$build/$name.log" | sed "s/^/$name: /" || true
  rm -rf "$corpus"
done
exit $status
