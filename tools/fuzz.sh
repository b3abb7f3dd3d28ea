#!/usr/bin/env bash
# Builds the file-reader fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and runs them all at once, one process each, for the given
# number of seconds (default 60).
#   tools/fuzz.sh [seconds] [target...]
# Seeds come from fuzz/corpus/<target>/ (read only); what the fuzzer finds new
# goes to <build>/corpus/<target>/, crashes to <build>/artifacts/<target>/,
# the run's output to <build>/<target>.log.
# Extra libFuzzer options can be given in FUZZ_ARGS (e.g. FUZZ_ARGS=-max_len=20000);
# FUZZ_BUILD names another build directory; FUZZ_SERIAL=1 runs one target at a time.
# To add a target: write fuzz/<name>.cpp, add it with add_fuzz_target in
# fuzz/CMakeLists.txt, give it seeds in fuzz/corpus/<name>/ and list it below.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

TARGETS=(hex_reader_fuzz data_file_fuzz workspace_file_fuzz brantok_hex_reader_fuzz)

seconds=${1:-60}
shift || true
[ $# -gt 0 ] && TARGETS=("$@")
case $seconds in
  ''|*[!0-9]*) echo "fuzz: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DPROJECT_WERROR=ON >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}"

# One target: its seeds, its corpus, its log; status 0 when nothing was found.
run_target() {
  local t=$1
  mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
  local seeds=()
  [ -d "$ROOT/fuzz/corpus/$t" ] && seeds=("$ROOT/fuzz/corpus/$t")
  # FUZZ_ARGS is split into words on purpose.
  # shellcheck disable=SC2086
  "$BUILD/$t" "$BUILD/corpus/$t" "${seeds[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$BUILD/artifacts/$t/" -print_final_stats=1 ${FUZZ_ARGS:-} 2>"$BUILD/$t.log"
}

declare -A pids=()
status=0
for t in "${TARGETS[@]}"; do
  echo "fuzz: $t for ${seconds}s"
  if [ "${FUZZ_SERIAL:-0}" = 1 ]; then
    run_target "$t" || { echo "fuzz: $t FAILED" >&2; status=1; }
  else
    run_target "$t" &
    pids[$t]=$!
  fi
done
for t in "${TARGETS[@]}"; do
  if [ -n "${pids[$t]:-}" ] && ! wait "${pids[$t]}"; then
    echo "fuzz: $t FAILED" >&2
    status=1
  fi
done
for t in "${TARGETS[@]}"; do
  echo "fuzz: $t (log $BUILD/$t.log, crashes in $BUILD/artifacts/$t/)"
  tail -n 12 "$BUILD/$t.log" | grep -E '^(stat::|#[0-9]+ *DONE)|SUMMARY' || true
done
exit $status
