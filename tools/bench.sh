#!/usr/bin/env bash
# Benchmarks of both programs against the simulated peers, in real time; see
# docs/PERFORMANCE.md for what is measured and the goals.
#   tools/bench.sh [--quick] [--docs]
#     --quick  smaller images everywhere (about 5 minutes instead of about 19)
#     --docs   also copy the plot to docs/quilmet-transfer-time.png
# Builds in build-bench/ (release with debug info), writes every figure to
# build-bench/bench-results/figures.tsv and the plot of quilmet's transfer time
# against the baud rate to build-bench/bench-results/quilmet-transfer-time.png.
# The goal rates and brantok's full run are measured twice: quiet (as the
# machine is) and loaded (stress-ng on the other cores).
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
          gnuplot-nox gputils gpsim gpsim-dev libglib2.0-dev pkgconf stress-ng libftdi1-dev)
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
      quilmet-startup-bench quilmet-link-microbench quilmet-gpsim-bench brantok-usb-bench \
      quilmet-block-bench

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

# Pinning and load. With enough cores the benchmarks run on BENCH_CORES and,
# for the loaded runs, stress-ng (niced, so that other work on the machine
# keeps its share) keeps the other cores busy; on a small machine nothing is
# pinned and stress-ng runs beside the benchmarks on every core.
CORES=$(nproc)
if [ "$CORES" -ge 6 ]; then
  PIN=(taskset -c 0-3)
  STRESS=(nice -n 19 stress-ng --cpu $((CORES - 4)) --taskset 4-$((CORES - 1)) --timeout 3600 --quiet)
else
  PIN=()
  STRESS=(nice -n 19 stress-ng --cpu "$CORES" --timeout 3600 --quiet)
fi
STRESS_PID=
start_load() {
  command -v stress-ng >/dev/null || { echo "bench: stress-ng is missing" >&2; exit 1; }
  "${STRESS[@]}" </dev/null >/dev/null 2>&1 &
  STRESS_PID=$!
  sleep 2  # let the workers start
}
stop_load() {
  [ -n "$STRESS_PID" ] || return 0
  kill "$STRESS_PID" 2>/dev/null || true
  wait "$STRESS_PID" 2>/dev/null || true
  STRESS_PID=
}
trap stop_load EXIT

# Rates: the three of the goals (9600 and 57600 in slices, 115200 with the
# full image), each against the bare loop; a few more, quiet only, for the plot.
# Words per run: full image, or a slice.
if [ $quick -eq 1 ]; then
  GOAL_RATES=(9600:200 57600:500 115200:1000)
  PLOT_RATES=(19200:300 38400:300 256000:1000)
  BRANTOK=(--words 1000)
  BRANTOK_LABEL=1000_words_tty
else
  GOAL_RATES=(9600:600 57600:2000 115200:$FULL_WORDS)
  PLOT_RATES=(19200:500 38400:500 256000:$FULL_WORDS)
  BRANTOK=()
  BRANTOK_LABEL=full_tty
fi
quilmet_runs() {  # quilmet_runs <condition> <entries...>
  local condition=$1; shift
  for entry in "$@"; do
    local rate=${entry%%:*} words=${entry##*:}
    local extra=()
    case " ${GOAL_RATES[*]} " in
      *" $entry "*) ;;
      *) extra=(--floor no --waiting no) ;;
    esac
    echo "== quilmet at $rate baud, $words words ($condition)"
    "${PIN[@]}" "$BIN/quilmet-transfer-bench" --simulator "$SIMULATOR" --baud "$rate" \
      --write-time "$WRITE_US" --words "$words" --condition "$condition" "${extra[@]}" \
      --figures "$FIGURES" 2>/dev/null
  done
}

echo "== quiet: $(uptime | sed 's/.*load average/load average/') on $CORES cores"
quilmet_runs quiet "${GOAL_RATES[@]}" "${PLOT_RATES[@]}"

# The real firmware on gpsim, paced to real time (gpsim, gpsim-dev: ./run installs them).
if [ $quick -eq 1 ]; then GPSIM_WORDS=1000; else GPSIM_WORDS=$FULL_WORDS; fi
echo "== quilmet against the bootloader firmware on gpsim at 115200 baud, $GPSIM_WORDS words (quiet)"
"${PIN[@]}" "$BIN/quilmet-gpsim-bench" --baud 115200 --words "$GPSIM_WORDS" --figures "$FIGURES"
# Block transfers beside word by word, both families, the flash's write time emulated.
if [ $quick -eq 1 ]; then BLOCK_WORDS=1000; else BLOCK_WORDS=$FULL_WORDS; fi
echo "== quilmet block transfers and word by word at 115200 baud, $BLOCK_WORDS words (quiet)"
"${PIN[@]}" "$BIN/quilmet-block-bench" --baud 115200 --words "$BLOCK_WORDS" \
  --write-time "$WRITE_US" --figures "$FIGURES" | grep -E '(wall|wall_over_floor|per_word_over_block) '
echo "== brantok (quiet)"
"${PIN[@]}" "$BIN/brantok-run-bench" --words 1000 --figures "$FIGURES"
"${PIN[@]}" "$BIN/brantok-run-bench" "${BRANTOK[@]}" --backend tty --label "$BRANTOK_LABEL" \
  --figures "$FIGURES"

# brantok on USB adapters: counted in virtual time, projected at 1 ms per USB
# transfer (no load: nothing here depends on the machine).
echo "== brantok on USB adapters (FT232R bit-bang backend, tty path), projected"
"$BIN/brantok-usb-bench" --figures "$FIGURES"

start_load
echo "== loaded: ${STRESS[*]}; $(uptime | sed 's/.*load average/load average/')"
quilmet_runs loaded "${GOAL_RATES[@]}"
echo "== brantok (loaded)"
"${PIN[@]}" "$BIN/brantok-run-bench" "${BRANTOK[@]}" --backend tty \
  --label "${BRANTOK_LABEL}_loaded" --figures "$FIGURES"
stop_load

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
GOAL_LIST="${GOAL_RATES[*]}"
awk -F'\t' -v rates="${GOAL_LIST}" -v brantok="brantok/$BRANTOK_LABEL" '
  { v[$1 "|" $2] = $3; seen[$1 "|" $2] = 1 }
  function show(text, key, goal, ok) {
    if (!(key in seen)) { printf "  %-66s %8s  %-9s %s\n", text, "-", goal, "NOT RUN"; return }
    printf "  %-66s %8.3f  %-9s %s\n", text, v[key], goal, ok ? "met" : "MISSED"
  }
  function info(text, key) {
    if (key in seen) printf "  %-66s %8.3f  %-9s %s\n", text, v[key], "", "(for comparison)"
  }
  END {
    n = split(rates, entry, " ")
    split("quiet loaded", condition, " ")
    for (c = 1; c <= 2; c++) {
      cond = condition[c]
      prefix = cond == "quiet" ? "quilmet@" : "quilmet-" cond "@"
      for (i = 1; i <= n; i++) {
        split(entry[i], part, ":"); r = part[1]
        w = prefix r "/program_write_verify|wall_over_floor"; d = prefix r "/data_read|wall_over_floor"
        show("quilmet " r " write + verify / bare loop (" cond ")", w, "<= 1.02", v[w] <= 1.02)
        show("quilmet " r " data read / bare loop (" cond ")", d, "<= 1.02", v[d] <= 1.02)
      }
      for (i = 1; i <= n; i++) {
        split(entry[i], part, ":"); r = part[1]; q = prefix r "/waiting|"
        show("quilmet " r " waiting, time-outs: window CPU / wall (" cond ")", q "silent_receive_window_cpu_over_wall", "< 0.05", v[q "silent_receive_window_cpu_over_wall"] < 0.05)
        show("quilmet " r " waiting, time-outs: job CPU / wall (" cond ")", q "silent_receive_job_cpu_over_wall", "< 0.05", v[q "silent_receive_job_cpu_over_wall"] < 0.05)
        show("quilmet " r " waiting, call window: window CPU / wall (" cond ")", q "unanswered_call_window_cpu_over_wall", "< 0.05", v[q "unanswered_call_window_cpu_over_wall"] < 0.05)
        show("quilmet " r " waiting, call window: job CPU / wall (" cond ")", q "unanswered_call_job_cpu_over_wall", "< 0.05", v[q "unanswered_call_job_cpu_over_wall"] < 0.05)
      }
      top = prefix entry[n]; sub(/:.*/, "", top)
      info("quilmet " substr(top, length(prefix) + 1) " write + verify: wall / wire limit (" cond ")", top "/program_write_verify|wall_over_wire")
      info("quilmet " substr(top, length(prefix) + 1) " data read: wall / wire limit (" cond ")", top "/data_read|wall_over_wire")
      b = cond == "quiet" ? brantok : brantok "_loaded"
      m = b "|wall_over_mandated"; u = b "|whole_run_cpu_over_wall"
      show(b ": wall / mandated waits", m, "<= 1.05", v[m] <= 1.05)
      show(b ": CPU / wall, whole run", u, "<= 0.30", v[u] <= 0.30)
      info(b ": wall / waits at the nominal 5 us unit", b "|wall_over_nominal_waits")
      info(b ": chip timing faults", b "|chip_timing_faults")
    }
    split("16F877 16F877A", usb, " ")
    for (i = 1; i <= 2; i++) {
      k = "brantok-usb/" usb[i] "|ftdi_projected_over_waits"
      show("brantok " usb[i] " on FTDI bit-bang, 1 ms a transfer: time / waits", k, "<= 1.1", v[k] <= 1.1)
      info("brantok " usb[i] " on a USB tty (ftdi_sio): projected time (s)", "brantok-usb/" usb[i] "|tty_projected_ftdi_sio")
    }
    split("16F876_877 16F876A_877A", family, " ")
    for (f = 1; f <= 2; f++) {
      k = "blocks@115200/" family[f]
      show("quilmet 115200 " family[f] " blocks: wall / (payload wire + flash)", k "/block/program_write_verify|wall_over_floor", "<= 1.2", v[k "/block/program_write_verify|wall_over_floor"] <= 1.2)
      info("quilmet 115200 " family[f] " word by word: wall / (payload wire + flash)", k "/per_word/program_write_verify|wall_over_floor")
      info("quilmet 115200 " family[f] " word by word / blocks", k "/program_write_verify|per_word_over_block")
    }
    printf "  %-66s %8.1f ms\n", "quilmet window shown and painted (median)", v["quilmet/startup|launch_to_painted_median"]
    printf "  %-66s %8.3f s, unit %.3f us\n", "brantok calibration", v[brantok "|calibration_wall"], v[brantok "|delay_unit"]
  }' "$FIGURES"
echo "bench: figures in $FIGURES, plot in $PLOT"
