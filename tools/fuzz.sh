#!/usr/bin/env bash
# Builds the file-reader fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and runs each for the given number of seconds (default 60).
#   tools/fuzz.sh [seconds] [target...]
# Seeds come from fuzz/corpus/<target>/ (read only); what the fuzzer finds new
# goes to build-fuzz/corpus/<target>/, crashes to build-fuzz/artifacts/<target>/.
# Extra libFuzzer options can be given in FUZZ_ARGS (e.g. FUZZ_ARGS=-max_len=20000).
# To add a target: write fuzz/<name>.cpp, add it with add_fuzz_target in
# fuzz/CMakeLists.txt, give it seeds in fuzz/corpus/<name>/ and list it below.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-fuzz

TARGETS=(hex_reader_fuzz data_file_fuzz workspace_file_fuzz)

seconds=${1:-60}
shift || true
[ $# -gt 0 ] && TARGETS=("$@")
case $seconds in
  ''|*[!0-9]*) echo "fuzz: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DPROJECT_WERROR=ON >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}"

status=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
  seeds=()
  [ -d "$ROOT/fuzz/corpus/$t" ] && seeds=("$ROOT/fuzz/corpus/$t")
  echo "fuzz: $t for ${seconds}s"
  # FUZZ_ARGS is split into words on purpose.
  # shellcheck disable=SC2086
  if ! "$BUILD/$t" "$BUILD/corpus/$t" "${seeds[@]}" -max_total_time="$seconds" \
       -artifact_prefix="$BUILD/artifacts/$t/" -print_final_stats=1 ${FUZZ_ARGS:-} 2>"$BUILD/$t.log"; then
    echo "fuzz: $t FAILED, see $BUILD/$t.log and $BUILD/artifacts/$t/" >&2
    status=1
  fi
  tail -n 12 "$BUILD/$t.log" | grep -E '^(stat::|#[0-9]+ *DONE)|SUMMARY' || true
done
exit $status
