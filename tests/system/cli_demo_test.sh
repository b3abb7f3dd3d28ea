#!/usr/bin/env bash
# ./run demo cli's script on the built programs: every command it shows is
# run and succeeds, on the protocol model and (where gpsim is there) on the
# firmware in gpsim.
#   cli_demo_test.sh <source dir> <build dir>
set -u
out=$("$1/demo/quilmet-cli-demo.sh" "$2" 2>&1)
code=$?
status=0
[ "$code" -eq 0 ] || { echo "the demo ended with $code"; status=1; }
expected=("=== quilmet-cli against the simulated bootloader" "$ quilmet-cli -b 9600 -v -w blink.hex COM1"
          "23 words written and verified" "7677 words and 256 EEPROM bytes read" "16 cells read")
if command -v gpsim >/dev/null && [ -f "$2/sim/gpsim/libgpsim_pty_board.so" ]; then
  expected+=("=== quilmet-cli against the bootloader firmware on a PIC16F877 in gpsim"
             "$ quilmet-cli -b 115200 -x backup.hex COM1")
fi
for text in "${expected[@]}"; do
  case $out in *"$text"*) ;; *) echo "missing: $text"; status=1 ;; esac
done
[ "$status" -eq 0 ] || printf '%s\n' "$out"
exit $status
