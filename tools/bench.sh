#!/usr/bin/env bash
# Benchmarks of both programs against the simulated peers, in real time; see
# docs/PERFORMANCE.md for what is measured and the goals.
#   tools/bench.sh [--quick] [--docs]
#     --quick  smaller images everywhere (about 2 minutes instead of about 8)
#     --docs   also copy the plot to docs/quilmet-transfer-time.png
# Builds in build-bench/ (release with debug info), writes every figure to
# build-bench/bench-results/figures.tsv and the plot of quilmet's transfer time
# against the baud rate to build-bench/bench-results/quilmet-transfer-time.png.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build-bench
OUT=$BUILD/bench-results

quick=0 docs=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --docs) docs=1 ;;
    *) echo "bench: unknown option $arg (try --quick, --docs)" >&2; exit 2 ;;
  esac
done

# Debian packages the benchmarks need.
PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins fonts-dejavu-core libbenchmark-dev
          gnuplot-nox gputils gpsim gpsim-dev libglib2.0-dev pkgconf)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    { DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update &&
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT_WERROR=ON \
      -DPROJECT_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" --target quilmet-transfer-bench quilmet-demo-bootloader brantok-run-bench \
      quilmet-startup-bench quilmet-link-microbench quilmet-gpsim-bench

mkdir -p "$OUT"
FIGURES=$OUT/figures.tsv
: >"$FIGURES"
BIN=$BUILD/bench
SIMULATOR=$BUILD/sim/bootloader/quilmet-demo-bootloader
WRITE_US=4000     # the chip's typical erase/write cycle, flash and EEPROM
FULL_WORDS=7677   # program words 0x0003-0x1DFF

echo "== quilmet start-up"
QT_QPA_PLATFORM=offscreen "$BIN/quilmet-startup-bench" --runs 5 --figures "$FIGURES" 2>/dev/null

echo "== quilmet host CPU per transaction (no line)"
"$BIN/quilmet-link-microbench" --benchmark_min_time=0.2 | tee "$OUT/microbench.txt"

# Rates: the three of the goals with full images (a slice at 9600), and a few
# more for the plot with slices. Words per run: full image, or a slice.
if [ $quick -eq 1 ]; then
  RATES=(9600:300 19200:300 38400:300 57600:300 115200:1000 256000:1000)
else
  RATES=(9600:600 19200:500 38400:500 57600:500 115200:$FULL_WORDS 256000:$FULL_WORDS)
fi
for entry in "${RATES[@]}"; do
  rate=${entry%%:*} words=${entry##*:}
  extra=()
  case $rate in
    9600|115200|256000) ;;
    *) extra=(--floor-words 0 --waiting no) ;;
  esac
  echo "== quilmet at $rate baud, $words words"
  "$BIN/quilmet-transfer-bench" --simulator "$SIMULATOR" --baud "$rate" --write-time "$WRITE_US" \
    --words "$words" "${extra[@]}" --figures "$FIGURES"
done

# The real firmware on gpsim, paced to real time (gpsim, gpsim-dev: ./run installs them).
if [ $quick -eq 1 ]; then GPSIM_WORDS=1000; else GPSIM_WORDS=$FULL_WORDS; fi
echo "== quilmet against the bootloader firmware on gpsim at 115200 baud, $GPSIM_WORDS words"
"$BIN/quilmet-gpsim-bench" --baud 115200 --words "$GPSIM_WORDS" --figures "$FIGURES"

echo "== brantok"
"$BIN/brantok-run-bench" --words 1000 --figures "$FIGURES"
[ $quick -eq 0 ] && "$BIN/brantok-run-bench" --figures "$FIGURES"

# The plot: each rate's run scaled to the full image (write) and the full read
# range 0..7935 (7677 words and 256 EEPROM bytes), beside the wire limit.
DATA=$OUT/quilmet-transfer-time.tsv
awk -F'\t' -v full="$FULL_WORDS" -v write_us="$WRITE_US" '
  $1 ~ /^quilmet@/ {
    split($1, part, "/"); rate = substr(part[1], 9); job = part[2]
    rates[rate] = 1; v[rate, job, $2] = $3
  }
  END {
    print "# baud\twrite_s\twrite_wire_s\tread_s\tread_wire_s\twrite_floor_s\tread_floor_s"
    n = 0
    for (r in rates) sorted[++n] = r + 0
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
      if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    read_steps = full * 5 + 256 * 3
    for (i = 1; i <= n; i++) {
      r = sorted[i]; w = "program_write_verify"; d = "data_read"
      scale = full / v[r, w, "words"]
      # The bare loop (where it ran), per byte, scaled the same way.
      wf = ((r, w, "floor_wall_per_host_byte") in v) ? sprintf("%.3f", v[r, w, "floor_wall_per_host_byte"] * 1e-6 * 11 * full) : "?"
      rf = ((r, d, "floor_wall_per_host_byte") in v) ? sprintf("%.3f", v[r, d, "floor_wall_per_host_byte"] * 1e-6 * read_steps) : "?"
      printf "%d\t%.3f\t%.3f\t%.3f\t%.3f\t%s\t%s\n", r, v[r, w, "wall"] * scale,
             v[r, w, "wire_limit"] * scale, v[r, d, "wall_per_host_byte"] * 1e-6 * read_steps,
             read_steps * 2 * 10 / r, wf, rf
    }
  }' "$FIGURES" >"$DATA"
PLOT=$OUT/quilmet-transfer-time.png
gnuplot <<GNUPLOT
set terminal pngcairo size 900,560 font "DejaVu Sans,10"
set output "$PLOT"
set title "quilmet: program write with verification (7677 words, 4 ms write time) and data read (0-7935)\nthrough the Linux serial channel and a pseudo-terminal to the simulated bootloader"
set xlabel "baud rate"
set ylabel "time for the whole job (s)"
set logscale xy
set xrange [8000:300000]
set datafile missing "?"
set xtics ("9600" 9600, "19200" 19200, "38400" 38400, "57600" 57600, "115200" 115200, "256000" 256000)
set grid
set key top right
plot "$DATA" using 1:2 with linespoints lw 2 pt 7 title "program write + verify: measured", \
     "$DATA" using 1:3 with lines lw 2 dt 2 title "program write + verify: wire limit", \
     "$DATA" using 1:4 with linespoints lw 2 pt 5 title "data read: measured", \
     "$DATA" using 1:5 with lines lw 2 dt 2 title "data read: wire limit", \
     "$DATA" using 1:6 with points pt 6 ps 1.8 lc rgb "black" title "bare write-poll-read loop (line floor)", \
     "$DATA" using 1:7 with points pt 6 ps 1.8 lc rgb "black" notitle
GNUPLOT
[ $docs -eq 1 ] && cp "$PLOT" "$ROOT/docs/quilmet-transfer-time.png"

# The goals, from the figures of this run.
echo "== goals"
awk -F'\t' '
  { v[$1 "|" $2] = $3 }
  function show(text, value, goal, ok) { printf "  %-62s %8.3f  %-10s %s\n", text, value, goal, ok ? "met" : "MISSED" }
  function info(text, value) { printf "  %-62s %8.3f  %-10s %s\n", text, value, "", "(for comparison)" }
  END {
    w = "quilmet@115200/program_write_verify|"; r = "quilmet@115200/data_read|"; q = "quilmet@115200/waiting|"
    show("quilmet 115200 program write + verify: wall / wire limit", v[w "wall_over_wire"], "<= 1.05", v[w "wall_over_wire"] <= 1.05)
    show("quilmet 115200 data read: wall / wire limit", v[r "wall_over_wire"], "<= 1.05", v[r "wall_over_wire"] <= 1.05)
    info("quilmet 115200 program write + verify: wall / line floor", v[w "wall_over_floor"])
    info("quilmet 115200 data read: wall / line floor", v[r "wall_over_floor"])
    show("quilmet waiting on a silent line: CPU / wall", v[q "silent_receive_cpu_over_wall"], "< 0.05", v[q "silent_receive_cpu_over_wall"] < 0.05)
    show("quilmet unanswered call window: CPU / wall", v[q "unanswered_call_cpu_over_wall"], "< 0.05", v[q "unanswered_call_cpu_over_wall"] < 0.05)
    info("quilmet 115200 program write + verify: host CPU / wall", v[w "host_cpu_over_wall"])
    b = ("brantok/full|wall_over_mandated" in v) ? "brantok/full|" : "brantok/1000_words|"
    show(substr(b, 1, length(b) - 1) ": wall / mandated waits", v[b "wall_over_mandated"], "0.95-1.05", v[b "wall_over_mandated"] >= 0.95 && v[b "wall_over_mandated"] <= 1.05)
    show(substr(b, 1, length(b) - 1) ": CPU / wall, whole run", v[b "whole_run_cpu_over_wall"], "< 0.20", v[b "whole_run_cpu_over_wall"] < 0.20)
    printf "  %-62s %8.1f ms\n", "quilmet window shown and painted (median)", v["quilmet/startup|launch_to_painted_median"]
    printf "  %-62s %8.3f s, unit %.3f us\n", "brantok calibration", v[b "calibration_wall"], v[b "delay_unit"]
  }' "$FIGURES"
echo "bench: figures in $FIGURES, plot in $PLOT"
