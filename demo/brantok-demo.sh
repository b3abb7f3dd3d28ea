#!/usr/bin/env bash
# brantok on a simulated PIC16F877 in this terminal: programs the bootloader
# firmware (firmware/zavadec.hex) through COM2 as a user would, with calibration report,
# identification line, progress bars, stage panel and the closing message.
#   demo/brantok-demo.sh <build dir>
# BRANTOK_DEMO_SPEED=4 runs the simulated time four times faster.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
demo=$build/icsp/linux/brantok-demo
if [ ! -x "$demo" ]; then
  echo "brantok-demo: $demo is not built (cmake --build $build --target brantok-demo)" >&2
  exit 2
fi
image=$root/firmware/zavadec.hex
cd "$(dirname "$image")"
exec "$demo" "$(basename "$image")" 2
