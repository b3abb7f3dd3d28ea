#!/usr/bin/env bash
# `cmake --install` into a scratch folder: exactly the files a user gets (the
# programs, their manual pages, quilmet's desktop entry and icons, brantok's
# udev rule, the HEX and example files, the package documents; no test, demo
# or tool), a desktop entry that desktop-file-validate accepts, manual pages
# that groff reads without a warning, and icons of the sizes their folders name.
#   install_tree_test.sh <build dir> <source dir> <program>...
set -u
build=$1 source=$2
shift 2
programs=("$@")
status=0
fail() { echo "$*"; status=1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" >/dev/null || { echo "cmake --install failed"; exit 1; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
[ -d "$root" ] || { echo "nothing installed under $prefix"; exit 1; }

expected=()
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1.gz")
done
# brantok's udev rule for FTDI adapters.
[[ " ${programs[*]} " == *" brantok "* ]] && expected+=(lib/udev/rules.d/60-brantok-ftdi.rules)
if [[ " ${programs[*]} " == *" quilmet "* ]]; then
  expected+=(share/applications/quilmet.desktop share/icons/hicolor/scalable/apps/quilmet.svg)
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/quilmet.png")
  done
fi
for file in "$source"/examples/*; do
  expected+=("share/pic16f87x-toolkit/examples/${file##*/}")
done
for file in zavadec.hex zavadec.asm README.md; do
  [ -f "$source/firmware/$file" ] && expected+=("share/pic16f87x-toolkit/firmware/$file")
done
expected+=(share/doc/pic16f87x-toolkit/copyright share/doc/pic16f87x-toolkit/changelog.gz
           share/doc/pic16f87x-toolkit/README.md)

if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort); then
  fail "installed files differ from the expected list (< expected, > installed)"
fi

for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
  page=$root/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  warnings=$(gzip -dc "$page" | preconv | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
    gzip -dc "$page" | grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}$" || fail "$program.1 has no $section section"
  done
done

if [ -f "$root/share/applications/quilmet.desktop" ]; then
  out=$(desktop-file-validate "$root/share/applications/quilmet.desktop" 2>&1) || fail "desktop entry: $out"
  [ -z "$out" ] || fail "desktop entry: $out"
  for key in 'Name\[cs\]' 'Comment\[cs\]' 'Name' 'Comment' 'Exec=quilmet' 'Icon=quilmet'; do
    grep -q "^$key" "$root/share/applications/quilmet.desktop" || fail "desktop entry lacks $key"
  done
fi

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for icon in "$root"/share/icons/hicolor/*/apps/quilmet.png; do
  [ -f "$icon" ] || continue
  folder=${icon%/apps/quilmet.png}
  folder=${folder##*/}
  size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{printf "%dx%d", $3*256+$4, $7*256+$8}')
  [ "$size" = "$folder" ] || fail "icon in $folder is $size"
done
exit $status
