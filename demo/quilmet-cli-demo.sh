#!/usr/bin/env bash
# quilmet-cli without hardware: the commands a user types, shown and run,
# first against the simulated bootloader (quilmet-demo-bootloader, the
# protocol model) and then against the real bootloader firmware
# (firmware/zavadec.hex) on a PIC16F877 in gpsim, each board's serial port a
# pseudo-terminal that COM1 leads to (QUILMET_COM1).
#   demo/quilmet-cli-demo.sh <build dir> [model|gpsim]
# Without the second argument both boards are tried; the gpsim one only where
# gpsim and its board module are there. The working folder (the files
# written and read back) is kept. Exit status: 0 when every command
# succeeded, 1 otherwise, 2 when the programs are not built.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/demo/gpsim_board.sh"
build=$(cd "${1:-$root/build}" && pwd)
only=${2:-}
cli_dir=$build/loader/cli
model=$build/sim/bootloader/quilmet-demo-bootloader
module=$build/sim/gpsim/libgpsim_pty_board.so
firmware=$root/firmware/zavadec.hex
for program in "$cli_dir/quilmet-cli" "$model"; do
  if [ ! -x "$program" ]; then
    echo "quilmet-cli-demo: $program is not built (cmake --build $build --target quilmet-cli quilmet-demo-bootloader)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quilmet-cli-demo.XXXXXX")
board_pid=
stop_board() {
  [ -n "$board_pid" ] || return 0
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  board_pid=
}
trap 'stop_board; echo "quilmet-cli-demo: the working folder $work is kept."' EXIT
trap 'exit 130' INT TERM
cp "$root/examples/blink.hex" "$root/examples/sample.dat" "$work/"
cd "$work" || exit 2
export PATH="$cli_dir:$PATH"
status=0

# Shows a command as it is typed, then runs it.
type_and_run() {
  printf '\n$ %s\n' "$*"
  "$@" || { echo "(exit status $?)"; status=1; }
}

# Waits for the board's link to its pseudo-terminal; prints the device.
wait_for_board() {
  local link=$1 log=$2
  for _ in $(seq 200); do
    [ -L "$link" ] && { readlink -f "$link"; return 0; }
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "quilmet-cli-demo: the simulated board did not start:" >&2
  cat "$log" >&2
  return 1
}

# The same session on either board: write a program and verify it, back the
# chip up, write a data file and read the first EEPROM bytes back.
session() {
  local rate=$1
  type_and_run quilmet-cli -b "$rate" -v -w blink.hex COM1
  type_and_run quilmet-cli -b "$rate" -x backup.hex COM1
  type_and_run quilmet-cli -b "$rate" -d sample.dat -r eeprom.dat -R 0x1E00-0x1E0F COM1
  printf '\n$ head -3 backup.hex\n'
  head -3 backup.hex
}

# Starts a board (the command after the title and rate, which makes the link
# $work/board-tty), runs the session on it and stops it.
run_board() {
  local title=$1 rate=$2
  shift 2
  echo "=== quilmet-cli against $title ==="
  rm -f "$work/board-tty"
  "$@" >"$work/board.log" 2>&1 &
  board_pid=$!
  local device
  device=$(wait_for_board "$work/board-tty" "$work/board.log") || { status=1; return; }
  echo "The board's serial port is $device; COM1 leads there:"
  printf '\n$ export QUILMET_COM1=%s\n' "$device"
  export QUILMET_COM1=$device
  session "$rate"
  stop_board
  echo
}

run_model() {
  run_board "the simulated bootloader (sim/bootloader)" 9600 "$model" --link "$work/board-tty"
}

# gpsim runs the firmware in real time at 20 MHz; the fastest common rate
# keeps the backup of the whole chip short.
run_gpsim() {
  gpsim_board_script "$firmware" "$module" "$work/board-tty" >"$work/board.stc"
  run_board "the bootloader firmware on a PIC16F877 in gpsim" 115200 \
    gpsim -i -c "$work/board.stc" </dev/null
}

have_gpsim() {
  command -v gpsim >/dev/null && [ -f "$module" ] && [ -f "$firmware" ]
}

echo "quilmet-cli is $cli_dir/quilmet-cli; working folder $work (blink.hex, sample.dat)."
case $only in
  model) run_model ;;
  gpsim)
    have_gpsim || { echo "quilmet-cli-demo: gpsim, its board module or $firmware is missing" >&2; exit 2; }
    run_gpsim ;;
  "")
    run_model
    if have_gpsim; then
      run_gpsim
    else
      echo "(gpsim or its board module is missing: no run on the firmware; ./run test installs gpsim)"
    fi ;;
  *) echo "quilmet-cli-demo: unknown board $only (model or gpsim)" >&2; exit 2 ;;
esac
exit $status
