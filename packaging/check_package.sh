#!/usr/bin/env bash
# The Debian package end to end on this machine (needs root; CI runs it):
# lintian finds no errors or warnings, apt-get installs the package, the
# installed programs answer --version and every file is in place, then
# apt-get purge removes it and nothing of it is left.
#   check_package.sh <package.deb>
set -euo pipefail
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
status=0
fail() { echo "check_package: $*" >&2; status=1; }

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
[ "$(id -u)" -eq 0 ] || { echo "check_package: needs root (it installs the package)" >&2; exit 2; }

# 1. lintian: errors and warnings fail; the notes that remain are in README.md.
if ! lintian --fail-on error,warning "$deb"; then fail "lintian reports errors or warnings"; fi

# 2. What is there before: our package must not be, its dependencies are made
# to be, so that the install below adds only the package's own files.
if dpkg-query -W -f '${Status}' "$name" 2>/dev/null | grep -q installed; then
  echo "check_package: $name was installed; purging it first"
  apt purge "$name" >/dev/null
fi
deps=$(dpkg-deb -f "$deb" Depends Recommends | sed 's/^[A-Za-z]*: //' | tr ',' '\n' |
       sed 's/|.*//; s/(.*)//; s/ //g' | grep -v '^$' | sort -u)
# shellcheck disable=SC2086
apt install --no-install-recommends $deps >/dev/null ||
  { apt update >/dev/null && apt install --no-install-recommends $deps >/dev/null; }
before=$(mktemp) after=$(mktemp) paths=$(mktemp) present=$(mktemp) listed=$(mktemp)
trap 'rm -f "$before" "$after" "$paths" "$present" "$listed"' EXIT
# Every path of the package, and which of them are already there (shared
# folders such as /usr/share/man/man1).
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$' | sort -u >"$paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$paths" >"$present" || true
# Anything on the system named after the programs or the package.
snapshot() { find /usr /etc /opt /srv /var/lib /var/opt -xdev 2>/dev/null | { grep -E 'quilmet|brantok|pic16f87x' || true; } | sort; }
snapshot >"$before"

# 3. Install, as a user would.
apt install "$deb" >/dev/null || { echo "check_package: apt-get install failed" >&2; exit 1; }
dpkg-query -W -f '${Status}\n' "$name" | grep -q "install ok installed" || fail "not installed"
dpkg -L "$name" >"$listed"

# 4. The programs run and tell their version.
programs=(brantok quilmet)
dpkg-deb -c "$deb" | grep '/usr/bin/quilmet-cli$' >/dev/null && programs+=(quilmet-cli)
for program in "${programs[@]}"; do
  path=$(command -v "$program" || true)
  [ "$path" = "/usr/bin/$program" ] || { fail "$program is not /usr/bin/$program (got '$path')"; continue; }
  if ldd "$path" | grep -q 'not found'; then fail "$program: missing libraries"; ldd "$path" >&2; fi
  # No display here: quilmet must answer without one.
  code=0
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --version </dev/null 2>&1) || code=$?
  case $code:$out in
    0:*"$version"*) ;;
    *) fail "$program --version ended with $code: $(printf '%s' "$out" | tr -d '\033' | head -c 300)" ;;
  esac
  man -w "$program" >/dev/null 2>&1 || fail "no manual page for $program"
done

# 5. The files, where the desktop, man and the README expect them.
for size in 16 22 24 32 48 64 128 256; do
  [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/quilmet.png" ] || fail "no ${size}x${size} icon"
done
[ -s /usr/share/icons/hicolor/scalable/apps/quilmet.svg ] || fail "no scalable icon"
desktop-file-validate /usr/share/applications/quilmet.desktop || fail "desktop entry invalid"
for file in /usr/share/doc/"$name"/copyright /usr/share/doc/"$name"/changelog.gz \
            /usr/share/"$name"/examples/blink.hex /usr/share/"$name"/examples/sample.dat; do
  [ -s "$file" ] || fail "missing $file"
done
[ -s /usr/share/"$name"/firmware/zavadec.hex ] || [ -s /usr/share/"$name"/examples/zavadec.hex ] ||
  fail "no zavadec.hex"
grep -q 'GROUP="plugdev"' /usr/lib/udev/rules.d/60-brantok-ftdi.rules ||
  fail "no udev rule for FTDI adapters"
while read -r path; do [ -e "$path" ] || fail "listed but missing: $path"; done <"$listed"
if grep -E '/(tests?|fuzz|bench)/|_tests?$|-demo' "$listed"; then fail "tests or demos installed"; fi

# 6. Purge, and nothing of the package is left.
apt purge "$name" >/dev/null || fail "apt-get purge failed"
if dpkg-query -W -f '${Status}' "$name" 2>/dev/null | grep -q "installed"; then fail "still installed"; fi
while read -r path; do
  if grep -qxF "$path" "$present"; then
    [ -e "$path" ] || fail "removed what was there before: $path"
  elif [ -e "$path" ]; then
    fail "left behind: $path"
  fi
done <"$paths"
snapshot >"$after"
if ! diff "$before" "$after" >&2; then fail "files differ from before the install (above)"; fi

[ "$status" -eq 0 ] && echo "check_package: $name $version installed, checked and purged"
exit "$status"
