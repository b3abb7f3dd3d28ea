#!/usr/bin/env bash
# brantok-demo end to end, without a terminal: the bootloader firmware is
# programmed into the simulated PIC16F877 through COM2 with no timing faults.
# Input is empty, so every key prompt is answered at once; --yes answers the
# question before the erase of the used (code-protected) chip.
#   demo_run_test.sh <brantok-demo> <firmware dir>
set -u
demo=$1
cd "$2" || exit 1
image=zavadec.hex
export BRANTOK_DEMO_SPEED=1000
status=0

out=$("$demo" --yes "$image" 2 </dev/null)
code=$?
if [ "$code" -ne 0 ]; then echo "programming run ended with $code"; status=1; fi
# The summary line comes after the screen, also with no terminal.
for text in "mikroradic: PIC16F877 , rev.number: 1" "MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN." \
            "timing faults: 0" "brantok: PIC16F877 rev. 1 naprogramovan a overen ze souboru $image" \
            "brantok: varovani: Mikroradic je chraneny (konfigurace 0x0400"; do
  case $out in *"$text"*) ;; *) echo "missing: $text"; status=1 ;; esac
done

# Without --yes, no answer is no: the chip is not erased (exit 7).
out=$("$demo" "$image" 2 </dev/null)
code=$?
if [ "$code" -ne 7 ]; then echo "unanswered question ended with $code"; status=1; fi
case $out in *"brantok: zruseno pred vymazanim"*"0 words not blank"*)
  echo "the chip was erased without an answer"; status=1 ;; esac

out=$("$demo" </dev/null)
case $out in *"syntaxe:   brantok.exe soubor.hex"*) ;; *) echo "missing: usage lines"; status=1 ;; esac

# --help and --version answer at once, without the calibration.
out=$("$demo" --help </dev/null)
case $out in *"Usage: brantok FILE.hex [PORT]"*"Exit status:"*) ;; *) echo "missing: help"; status=1 ;; esac
case $out in *"Probiha kalibrace"*) echo "--help calibrated first"; status=1 ;; esac
out=$("$demo" --version </dev/null)
case $out in "brantok "[0-9]*) ;; *) echo "missing: version ($out)"; status=1 ;; esac
exit $status
