#!/usr/bin/env bash
# Builds the three libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each from its seed corpus in fuzz/corpus/<target>/ for FUZZ_SECONDS seconds
# (default 60), the three at once. A crash, leak, sanitizer report or hang fails the run;
# the input that caused it is left in build-fuzz/artifacts/.
#   ./scripts/fuzz.sh            all three targets
#   ./scripts/fuzz.sh codec      one target
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install_packages.sh
install_packages clang libclang-rt-dev cmake make libzint-dev

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode codec bmp)

cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" -t "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts build-fuzz/logs
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds are only read.
  rm -rf "build-fuzz/work/$t"
  mkdir -p "build-fuzz/work/$t"
  "./build-fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/work/$t" "fuzz/corpus/$t" \
    >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: no failure"
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
      "build-fuzz/logs/$t.log" | sed 's/^/  /'
  else
    failed=1
    echo "fuzz_$t: FAILED (input in build-fuzz/artifacts/)"
    tail -n 60 "build-fuzz/logs/$t.log"
  fi
done
exit $failed
