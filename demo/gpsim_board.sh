# The board that the demos run in gpsim: the bootloader firmware on a
# PIC16F877 at 20 MHz, paced to real time, its serial port on a
# pseudo-terminal (the pty_board module). The chip holds only the bootloader
# (an erased user area runs on into it, so it answers a call at once);
# recall: a call to a chip that has gone quiet (after a session the user
# program runs) presses its reset button, as the user would.
# Sourced by the demo scripts:
#   gpsim_board_script FIRMWARE MODULE LINK [LINE...] > board.stc
# prints the gpsim script; the extra LINEs go in before the link is made.
gpsim_board_script() {
  local firmware=$1 module=$2 link=$3
  shift 3
  cat <<SCRIPT
processor p16f877
load "$firmware"
frequency 20000000
module library "$module"
module load pty_board board
board.pace = 1.0
board.recall = true
board.erased = true
node board_rx
attach board_rx portc7 board.rx
node board_tx
attach board_tx portc6 board.tx
SCRIPT
  [ $# -eq 0 ] || printf '%s\n' "$@"
  printf 'board.link = "%s"\nrun\n' "$link"
}
