#!/usr/bin/env bash
# brantok-demo in a real terminal emulator (tmux) whose own colours are dark
# text on white: the status screen must still be light text on black, with
# no sequence that gives the terminal's background back while it is up; after
# the last key one summary line tells the outcome. A terminal smaller than
# 80 x 25 is refused with a message and exit code 2.
#   tmux_screen_test.sh <brantok-demo> <examples dir>
set -u
demo=$(realpath "$1")
examples=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
socket=brantok-test-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
status=0

# Polls the pane until its text holds $2 (20 s at most).
wait_for() {
  local pane
  for _ in $(seq 200); do
    pane=$(tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null)
    case $pane in *"$2"*) return 0 ;; *"exit "[0-9]*) break ;; esac
    sleep 0.1
  done
  echo "not shown: $2"
  tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null
  return 1
}

tmux -L "$socket" -f /dev/null new-session -d -s light -x 80 -y 25 \
  "cd '$examples' && BRANTOK_DEMO_SPEED=1000 '$demo' blink.hex 2; echo \"exit \$?\"; sleep 30" ||
  { echo "tmux did not start"; exit 1; }
tmux -L "$socket" set -g window-style 'fg=black,bg=white'
# The used chip is code-protected and blink.hex has no configuration word:
# brantok says so before the erase and asks.
wait_for light "Vymazat mikroradic a programovat? (a = ano, n nebo Esc = ne)" || status=1
tmux -L "$socket" send-keys -t light a
wait_for light "MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN." || status=1
screen=$(tmux -L "$socket" capture-pane -p -e -t light)
# The top row begins with attributes that include the black background.
if ! printf '%s\n' "$screen" | head -1 | grep -qE $'^(\e\\[[0-9;]*m)*\e\\[(40|[0-9;]*;40)m'; then
  echo "the screen does not start on a black background"; status=1
fi
printf '%s' "$screen" | grep -q $'\e\\[40m' || { echo "no black background"; status=1; }
# Nothing brings back the terminal's own (white) background or dark text.
for reset in $'\e[0m' $'\e[m' $'\e[49m' $'\e[39m'; do
  if printf '%s' "$screen" | grep -qF -- "$reset"; then
    echo "the terminal's own colours come back: $(printf '%q' "$reset")"; status=1
  fi
done
printf '%s' "$screen" | grep -q $'\e\\[97mZapis do FLASH' || { echo "labels not white"; status=1; }

tmux -L "$socket" send-keys -t light x
wait_for light "exit 0" || status=1
after=$(tmux -L "$socket" capture-pane -p -t light)
case $after in
  *"brantok: PIC16F877 rev. 1 naprogramovan a overen ze souboru blink.hex (bez"*) ;;
  *) echo "missing the summary line"; echo "$after"; status=1 ;;
esac

tmux -L "$socket" new-session -d -s small -x 60 -y 20 \
  "cd '$examples' && '$demo' blink.hex 2; echo \"exit \$?\"; sleep 30"
wait_for small "exit 2" || status=1
small=$(tmux -L "$socket" capture-pane -p -t small)
case $small in
  *"okno terminalu ma 60 x 20 znaku"*) ;;
  *) echo "missing the message for a small terminal"; echo "$small"; status=1 ;;
esac
case $small in
  *"Probiha kalibrace"*) echo "a small terminal still got the screen"; status=1 ;;
esac
exit $status
