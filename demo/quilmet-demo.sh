#!/usr/bin/env bash
# quilmet on a simulated board: the real bootloader firmware (firmware/zavadec.hex)
# on a PIC16F877 in gpsim, paced to real time, with the board's serial port on a
# pseudo-terminal (the pty_board gpsim module); COM1 and COM2 lead there, and
# quilmet runs in a working folder that holds the bundled examples and a ready
# workspace.
#   demo/quilmet-demo.sh <build dir>
# QUILMET_DEMO_BOARD=model runs the protocol model (quilmet-demo-bootloader)
# instead, as the demo does by itself where gpsim is not installed.
# The simulation stops when quilmet exits; the working folder (with what was
# read back) is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/demo/gpsim_board.sh"
build=$(cd "${1:-$root/build}" && pwd)
quilmet=$build/loader/ui/quilmet
simulator=$build/sim/bootloader/quilmet-demo-bootloader
module=$build/sim/gpsim/libgpsim_pty_board.so
firmware=$root/firmware/zavadec.hex
board=${QUILMET_DEMO_BOARD:-gpsim}
if [ "$board" = gpsim ] && { ! command -v gpsim >/dev/null || [ ! -f "$module" ] || [ ! -f "$firmware" ]; }; then
  echo "quilmet-demo: gpsim, its board module or firmware/zavadec.hex is missing; the protocol model stands in." >&2
  board=model
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "quilmet-demo: no display: DISPLAY and WAYLAND_DISPLAY are not set; quilmet is a window program (the terminal demo needs none: ./run demo icsp)" >&2
  exit 1
fi
programs=("$quilmet")
[ "$board" = model ] && programs+=("$simulator")
for program in "${programs[@]}"; do
  if [ ! -x "$program" ]; then
    echo "quilmet-demo: $program is not built (cmake --build $build --target quilmet quilmet-demo-bootloader)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quilmet-demo.XXXXXX")
simulator_pid=
cleanup() {
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  echo "quilmet-demo: simulator stopped; the working folder $work is kept."
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$board" = gpsim ]; then
  # gpsim reads no commands while it runs; its input is /dev/null.
  gpsim_board_script "$firmware" "$module" "$work/bootloader-tty" \
    "board.dump = \"$work/memory.dump\"" "node board_led" "attach board_led portb0 board.probe" \
    >"$work/board.stc"
  (cd "$work" && exec gpsim -i -c board.stc </dev/null >"$work/simulator.log" 2>&1) &
  simulator_pid=$!
else
  # Replies take the time of a byte at 9600 Bd, so the progress bar has something to show.
  "$simulator" --link "$work/bootloader-tty" --byte-time 9600 >"$work/simulator.log" 2>&1 &
  simulator_pid=$!
fi
for _ in $(seq 100); do
  [ -L "$work/bootloader-tty" ] && break
  kill -0 "$simulator_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -L "$work/bootloader-tty" ]; then
  echo "quilmet-demo: the simulated board did not start:" >&2
  cat "$work/simulator.log" >&2
  exit 1
fi
device=$(readlink -f "$work/bootloader-tty")

# The examples, and a workspace naming them: blink.hex to write, sample.dat to
# write as data, read.dat for what is read back; "Ověřování zápisu" ticked,
# COM2 at 9600 Bd, range 0..7935.
cp "$root/examples/blink.hex" "$root/examples/sample.dat" "$work/"
counted() { printf "\\x$(printf %02x ${#1})\\x00\\x00\\x00%s" "$1"; }
{
  counted blink.hex
  counted sample.dat
  counted read.dat
  printf '\x00\x01\x00'
  printf '\x01\x00\x00\x00\x02\x00\x00\x00'
  printf '\x00\x00\x00\x00\xff\x1e\x00\x00'
} >"$work/demo.wks"

if [ "$board" = gpsim ]; then
  cat <<TEXT
quilmet demo: the bootloader firmware runs on a PIC16F877 in gpsim (20 MHz, real time);
its serial port is $device (COM1 and COM2 lead there).
Working folder: $work (blink.hex, sample.dat, demo.wks).
  1. "Pracovní plocha" > "Načíst prac. plochu": demo.wks
  2. "volat ZAVADĚČ" (the board presses reset for you when the chip does not answer)
  3. "zapsat PROG.", "zapsat DATA", "číst DATA"; then "ukončit ZAVADĚČ": blink runs
  4. "volat ZAVADĚČ" again: the chip is reset and answers, as after pressing reset
gpsim's own messages: $work/simulator.log; kill -USR1 $simulator_pid presses reset,
kill -USR2 $simulator_pid writes the chip's memories to $work/memory.dump.
TEXT
else
  cat <<TEXT
quilmet demo: the simulated bootloader listens on $device (COM1 and COM2 lead there).
Working folder: $work (blink.hex, sample.dat, demo.wks).
  1. "Pracovní plocha" > "Načíst prac. plochu": demo.wks
  2. "volat ZAVADĚČ" (the simulated chip answers at once, no reset needed)
  3. "zapsat PROG.", "zapsat DATA", "číst DATA"; then "ukončit ZAVADĚČ"
TEXT
fi

cd "$work"
status=0
QUILMET_COM1=$device QUILMET_COM2=$device "$quilmet" || status=$?
exit "$status"
