#!/usr/bin/env bash
# Every command and code example of the READMEs and the manual pages, taken
# from the documents themselves and run, so that what they show cannot drift
# from what the programs do.
#   documented_examples_test.sh <source dir> <build dir> <chip shim>
#
# What is taken: the ```sh (and ```asm) blocks of README.md,
# firmware/README.md and examples/README.md, and the .EX/.EE blocks of
# packaging/man/*.1 (roff escapes undone). ```text blocks show output and are
# not run; a block of any other kind fails the test until it is run or listed
# below.
#
# How a shell block runs: with bash -e in a scratch folder of its own, the
# built programs first on PATH (quilmet-cli, brantok), and the files the
# documents name present under those names (app.hex, new.hex, blink.hex,
# sample.dat, zavadec.hex, zavadec.asm, firmware/, examples/, build/... and
# /usr/share/pic16f87x-toolkit/, which is a copy of the installed layout in
# the scratch folder). The serial ports are simulated boards on
# pseudo-terminals:
#   - quilmet-cli: COM1..COM9 (QUILMET_COMn) lead to the simulated bootloader
#     (quilmet-demo-bootloader), COM1 and COM2 to two different ones so that
#     two boards can be flashed at once; a device path in a quilmet-cli
#     command (/dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0..3) is REPLACED by the
#     pseudo-terminal of a third one.
#   - brantok: COM1..COM4 (BRANTOK_COMn) and a device path in a brantok
#     command lead to one pseudo-terminal, behind whose modem lines the chip
#     simulator answers (the shim, preloaded into brantok; time runs ten
#     times faster for both). The chip starts erased, and keeps its memories
#     from one brantok command of a block to the next. Keys: brantok's
#     standard input is empty, so every "press a key" is answered at once;
#     where a command waits for a choice, TYPED below gives the keys.
# Commands that cannot run inside a test are listed in NOT_RUN with the test
# that covers them; a listed line that no document holds any more fails too.
# An asm block is assembled with gpasm as written.
set -u
src=$(realpath "$1")
build=$(realpath "$2")
shim=$(realpath "$3")
cd "$src" || exit 1
docs=(README.md firmware/README.md examples/README.md packaging/man/*.1)
cd / || exit 1

# Documented commands that are not run here: document | command | what covers it
# (a test's file, which must exist, and how).
NOT_RUN=(
  "README.md|./run demo|tests/system/demo_bootloader_tests.cpp: the demo's simulated boards as it starts them (the window itself: tests/loader/ui)"
  "README.md|./run test|run: the command that runs every test, this one included"
  "README.md|./run package|packaging/check_package.sh: ./run package --check builds, installs, checks and purges the package (CI, as root)"
  "README.md|sudo apt-get install ./build-package/pic16f87x-toolkit_0.1.0_amd64.deb|packaging/check_package.sh: installs the package with apt-get"
  "README.md|sudo apt-get purge pic16f87x-toolkit|packaging/check_package.sh: purges it and checks that nothing is left"
  "README.md|./run build && sudo cmake --install build --strip|tests/system/install_tree_test.sh: cmake --install into a scratch prefix"
  "README.md|sudo xargs rm -v < build/install_manifest.txt|tests/system/install_tree_test.sh: the manifest lists what was installed"
  "README.md|QUILMET_COM2=/dev/ttyUSB0 quilmet|tests/loader/link/bootloader_link_test.cpp: QUILMET_COMn names the device (the window itself needs a display)"
  "README.md|./run demo cli|tests/system/cli_demo_test.sh: demo/quilmet-cli-demo.sh on the built programs"
  "packaging/man/brantok.1|brantok zavadec.hex ftdi|tests/icsp/linux/ftdi_bitbang_test.cpp: FTDI port names through the opener main uses, on a simulated FT232R"
  "packaging/man/brantok.1|brantok zavadec.hex ftdi:A600XYZ1,ttl|tests/icsp/linux/ftdi_bitbang_test.cpp: serial numbers and the ,ttl wiring on a simulated FT232R"
  "packaging/man/quilmet.1|QUILMET_COM1=/dev/ttyUSB0 quilmet|tests/loader/link/bootloader_link_test.cpp: QUILMET_COMn names the device (the window itself needs a display)"
)

# Examples known not to work yet, each kept out by the checksum of its block
# until the block changes: document | sha256 of the block | why.
KNOWN_BROKEN=(
  "firmware/README.md|0ebfe0b0472bb574a1de2e6ed9f99ea3f302e46d075c3b6bd6e1b5ce7be431b2|the gpasm example lacks its processor line and end; being mended with the firmware's README"
)

# Keys typed into brantok for a command that waits for a choice: command | keys.
TYPED=(
  "brantok app.hex|2a"
)

# Output a block must show (a check beyond its exit status): document | first
# line of the block | text that must appear | text that must not appear.
EXPECT=(
  "packaging/man/brantok.1|brantok --read backup.hex 1|blank|"
  "packaging/man/quilmet-cli.1|quilmet-cli -w app.hex COM1 & a=\$!||a board failed"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/documented-examples.XXXXXX")
pids=()
stop_boards() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}
trap 'stop_boards; rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# --- the blocks -------------------------------------------------------------
# Each block becomes blocks/NNN with a line "doc<TAB>line<TAB>kind" in index.
mkdir -p "$work/blocks"
: >"$work/index"
n=0
for doc in "${docs[@]}"; do
  path=$src/$doc
  [ -f "$path" ] || continue
  case $doc in
    *.md)
      # Fenced blocks, also indented ones (the fence's indentation is removed).
      awk -v dir="$work/blocks" -v doc="$doc" -v start="$n" '
        function flush() { close(file) }
        !inside && /^[ ]*```/ {
          line = $0; sub(/^[ ]*/, "", line); indent = length($0) - length(line)
          kind = substr(line, 4); gsub(/[ \t].*$/, "", kind); if (kind == "") kind = "none"
          start++; file = sprintf("%s/%03d", dir, start); printf "" > file
          printf "%s\t%d\t%s\n", doc, NR, kind >> (dir "/../index")
          inside = 1; next
        }
        inside && /^[ ]*```[ ]*$/ { inside = 0; flush(); next }
        inside { line = $0; if (substr(line, 1, indent) ~ /^[ ]*$/) line = substr(line, indent + 1); print line > file }
        END { if (inside) { printf "%s: a block opened at line is never closed\n", doc > "/dev/stderr"; exit 1 } }
      ' "$path" || fail "$doc: unclosed code block"
      ;;
    *.1)
      awk -v dir="$work/blocks" -v doc="$doc" -v start="$n" '
        /^\.EX/ { start++; file = sprintf("%s/%03d", dir, start); printf "" > file
                  printf "%s\t%d\tsh\n", doc, NR >> (dir "/../index"); inside = 1; next }
        /^\.EE/ { inside = 0; close(file); next }
        inside { print > file }
      ' "$path"
      ;;
  esac
  n=$(wc -l <"$work/index")
done

# roff to text, for the manual pages' blocks; an escape not known here fails.
unroff() {
  local text
  text=$(cat "$1")
  local rest=${text//\\-/}
  rest=${rest//\\e/}; rest=${rest//\\(aq/}; rest=${rest//\\(dq/}; rest=${rest//\\~/}
  rest=${rest//\\&/}; rest=${rest//\\\\/}
  case $rest in *\\*) return 1 ;; esac
  case $text in .*|*$'\n'.*) return 1 ;; esac  # a request inside the block
  text=${text//\\-/-}; text=${text//\\(aq/\'}; text=${text//\\(dq/\"}; text=${text//\\~/ }
  text=${text//\\&/}; text=${text//\\\\/\\}; text=${text//\\e/\\}
  printf '%s\n' "$text" >"$1"
}

# The block's logical lines (continuations joined), comments kept.
logical_lines() {
  awk '{ if (sub(/\\$/, "")) { held = held $0; next } print held $0; held = "" }
       END { if (held != "") print held }' "$1"
}
# A line as NOT_RUN and TYPED name it: its comment and outer blanks removed.
bare() {
  local line=$1
  line=$(printf '%s' "$line" | sed -E 's/[[:space:]]+#.*$//; s/^#.*$//; s/^[[:space:]]+//; s/[[:space:]]+$//')
  printf '%s' "$line"
}

# --- the scratch folder's files -------------------------------------------
fixtures=$work/fixtures
mkdir -p "$fixtures/bin" "$fixtures/share/pic16f87x-toolkit"
cp -r "$src/examples" "$fixtures/examples"
cp -r "$src/firmware" "$fixtures/firmware"
cp -r "$src/examples" "$src/firmware" "$fixtures/share/pic16f87x-toolkit/"
cp "$src/examples/"* "$fixtures/"
cp "$src/examples/blink.hex" "$fixtures/app.hex"
cp "$src/examples/blink.hex" "$fixtures/new.hex"
cp "$src/firmware/zavadec.hex" "$src/firmware/zavadec.asm" "$fixtures/"
# The programs as the documents call them, on PATH and at their build paths.
cat >"$fixtures/bin/brantok" <<SCRIPT
#!/bin/sh
# brantok with the chip simulator behind the port's modem lines.
keys=\${BRANTOK_TYPED:-}
export LD_PRELOAD="$shim" BRANTOK_TIME_SCALE=10
export BRANTOK_SIM_STATE="\$DOC_SCRATCH/.chip" BRANTOK_SIM_FAULTS="\$DOC_SCRATCH/.chip-faults"
export ASAN_OPTIONS="\${ASAN_OPTIONS:-}:verify_asan_link_order=0"
printf '%s' "\$keys" | exec "$build/icsp/linux/brantok" "\$@"
SCRIPT
chmod +x "$fixtures/bin/brantok"
ln -s "$build/loader/cli/quilmet-cli" "$fixtures/bin/quilmet-cli"
mkdir -p "$fixtures/build/icsp/linux" "$fixtures/build/loader/cli" "$fixtures/build/sim/bootloader"
ln -s "$build/sim/bootloader/quilmet-demo-bootloader" "$fixtures/build/sim/bootloader/"
ln -s "$fixtures/bin/brantok" "$fixtures/build/icsp/linux/brantok"
ln -s "$build/loader/cli/quilmet-cli" "$fixtures/build/loader/cli/quilmet-cli"

# Starts a simulated bootloader board; its pseudo-terminal goes to $device.
start_board() {
  local link=$1
  "$build/sim/bootloader/quilmet-demo-bootloader" --link "$link" >"$link.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -L "$link" ] && { device=$(readlink -f "$link"); return 0; }
    sleep 0.02
  done
  echo "the simulated board did not start: $(cat "$link.log")" >&2
  return 1
}

# --- listed commands --------------------------------------------------------
declare -A listed_used
for entry in "${NOT_RUN[@]}"; do
  IFS='|' read -r doc command covered <<<"$entry"
  file=${covered%%:*}
  [ -e "$src/$file" ] || fail "NOT_RUN names $file for '$command', which does not exist"
  listed_used["$doc|$command"]=0
done
listed() {  # listed <doc> <bare line>
  [ -n "${listed_used["$1|$2"]+x}" ] || return 1
  listed_used["$1|$2"]=1
}
broken_reason() {  # broken_reason <doc> <sum>
  local entry doc sum why
  for entry in "${KNOWN_BROKEN[@]}"; do
    IFS='|' read -r doc sum why <<<"$entry"
    [ "$doc" = "$1" ] && [ "$sum" = "$2" ] && { printf '%s' "$why"; return 0; }
  done
  return 1
}

# --- run ----------------------------------------------------------------------
ran=0
i=0
while IFS=$'\t' read -r doc line kind; do
  ((++i))
  block=$(printf '%s/blocks/%03d' "$work" "$i")
  where="$doc:$line"
  if [[ $doc == *.1 ]] && ! unroff "$block"; then
    fail "$where: an escape or request this test does not know in an example"
    continue
  fi
  sum=$(sha256sum "$block" | cut -d' ' -f1)
  if why=$(broken_reason "$doc" "$sum"); then
    echo "not yet: $where ($why)"
    continue
  fi
  case $kind in
    text) continue ;;
    asm)
      scratch=$work/run-$i
      mkdir -p "$scratch"
      cp "$block" "$scratch/example.asm"
      if ! (cd "$scratch" && gpasm -o example.hex example.asm) >"$scratch/out" 2>&1; then
        fail "$where: the asm example does not assemble (block sum $sum):"
        sed 's/^/    /' "$scratch/out"
      fi
      echo "assembled: $where"
      ((++ran))
      continue
      ;;
    sh | bash | shell) ;;
    *)
      fail "$where: a \`\`\`$kind block: run it here or list it in NOT_RUN with the test that covers it"
      continue
      ;;
  esac

  # The lines to run: listed ones are left out, the ports and paths replaced.
  scratch=$work/run-$i
  cp -r "$fixtures" "$scratch"
  stop_boards
  start_board "$work/com1-$i" && com1=$device && start_board "$work/com2-$i" && com2=$device &&
    start_board "$work/usb-$i" && usb=$device && start_board "$work/icsp-$i" && icsp=$device ||
    { fail "$where: no simulated board"; continue; }
  script=$scratch/.example.sh
  first=
  runnable=0
  : >"$script"
  while IFS= read -r text; do
    command=$(bare "$text")
    [ -z "$first" ] && first=$command
    if [ -n "$command" ] && listed "$doc" "$command"; then
      printf ': listed: %q\n' "$command" >>"$script"
      continue
    fi
    [ -n "$command" ] && runnable=1
    text=${text//\/usr\/share\/pic16f87x-toolkit/$scratch\/share\/pic16f87x-toolkit}
    case $command in
      *brantok*) port=$icsp ;;
      *) port=$usb ;;
    esac
    text=$(printf '%s' "$text" | sed -E "s#/dev/tty(USB[0-9]|ACM[0-9]|S[0-3])\\b#$port#g")
    for entry in "${TYPED[@]}"; do
      IFS='|' read -r typed_command keys <<<"$entry"
      [ "$command" = "$typed_command" ] && text="BRANTOK_TYPED=$keys $text"
    done
    printf '%s\n' "$text" >>"$script"
  done < <(logical_lines "$block")
  [ "$runnable" -eq 1 ] || continue
  ((++ran))
  env_ports=(DOC_SCRATCH="$scratch" PATH="$scratch/bin:$PATH" QUILMET_COM1="$com1" QUILMET_COM2="$com2")
  for k in 3 4 5 6 7 8 9; do env_ports+=(QUILMET_COM$k="$com1"); done
  for k in 1 2 3 4; do env_ports+=(BRANTOK_COM$k="$icsp"); done
  # In a process group of its own, so that what a failed block left running
  # in the background ends with it.
  (cd "$scratch" && exec setsid env "${env_ports[@]}" timeout 300 bash -e .example.sh) \
    >"$scratch/.out" 2>&1 </dev/null &
  block_pid=$!
  wait "$block_pid"
  code=$?
  kill -- -"$block_pid" 2>/dev/null
  echo "ran: $where (exit status $code)"
  if [ "$code" -ne 0 ]; then
    fail "$where: the example ends with exit status $code:"
    sed 's/^/    | /' "$script"
    tr -d '\033' <"$scratch/.out" | tail -20 | sed 's/^/    > /'
  fi
  if [ -s "$scratch/.chip-faults" ]; then
    fail "$where: the simulated chip saw timing faults:"
    head -5 "$scratch/.chip-faults" | sed 's/^/    /'
  fi
  for entry in "${EXPECT[@]}"; do
    IFS='|' read -r expect_doc expect_first must must_not <<<"$entry"
    [ "$expect_doc" = "$doc" ] && [ "$expect_first" = "$first" ] || continue
    if [ -n "$must" ] && ! grep -qF -- "$must" "$scratch/.out"; then
      fail "$where: the output does not show '$must'"
    fi
    if [ -n "$must_not" ] && grep -qF -- "$must_not" "$scratch/.out"; then
      fail "$where: the output shows '$must_not'"
    fi
  done
done <"$work/index"

for key in "${!listed_used[@]}"; do
  [ "${listed_used[$key]}" -eq 1 ] || fail "NOT_RUN lists '${key#*|}' of ${key%%|*}, which it no longer shows"
done
echo "documented examples: $ran blocks run or assembled, ${#NOT_RUN[@]} commands listed as covered elsewhere"
[ "$ran" -gt 0 ] || fail "no example found"
exit $status
