#!/usr/bin/env bash
# Checks that an installed Galvora loads its optional parts only when a run uses them: the
# programs list none of the parts' libraries among their needed libraries, a headless run
# maps no plugin, --mqtt maps the publisher's and --plot the viewer's; and that a part whose
# plugin is missing is told in one line, with exit code 1.
#
# Usage: parts_loaded.sh ROOT   (ROOT holds bin/galvora, libexec/galvora/galvora-headless and
#                                libexec/galvora/plugins, as an install prefix or an unpacked
#                                package's usr/ do)
set -euo pipefail

root=$1
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in readelf python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

galvora=$root/bin/galvora
headless=$root/libexec/galvora/galvora-headless
plugins=$root/libexec/galvora/plugins
work=$(mktemp -d "${TMPDIR:-/tmp}/galvora-parts.XXXXXX")
trap 'rm -rf "$work"' EXIT

optional='libmosquitto|libssl|libcrypto|libQt6Network|libqcustomplot|libQt6Svg|libQt6Sql'
for program in "$galvora" "$headless"; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  bad=$(grep -E "$optional" <<<"$needed" || true)
  [ -z "$bad" ] || fail "$(basename "$program") needs an optional part's library: $bad"
done

# The libraries a run loads, as the dynamic loader reports them.
loaded() {
  env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" \
    >/dev/null 2>&1 || true
  cat "$work"/ld.* 2>/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u
  rm -f "$work"/ld.*
}
# The plugins among them, by file name, each followed by a space.
plugin_files() { { grep -o 'plugins/libgalvora-[a-z]*\.so' || true; } | sed 's|^plugins/||' | sort -u | tr '\n' ' '; }

# A free port on 127.0.0.1 where nothing listens: the publisher is loaded all the same.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
log=$work/run.csv
maps=$(loaded "$galvora" --headless --demo --samples 3 --log "$log" | plugin_files)
[ -z "$maps" ] || fail "galvora --headless --demo --samples 3 maps $maps"
[ -s "$log" ] || fail "the headless demo run wrote no log"
maps=$(loaded "$galvora" --headless --demo --samples 3 --log "$work/mqtt.csv" --mqtt "mqtt://127.0.0.1:$port" | plugin_files)
[ "$maps" = "libgalvora-publish.so " ] || fail "a run with --mqtt maps '$maps'"
maps=$(loaded "$galvora" --plot "$log" --output "$work/plot.png" | plugin_files)
[ "$maps" = "libgalvora-viewer.so " ] || fail "--plot maps '$maps'"
[ -s "$work/plot.png" ] || fail "--plot wrote no image"

# A plugin moved away: one line that names it, and exit code 1. The tree is copied so that
# the installed one stays whole.
cp -a "$root" "$work/copy"
copy=$(realpath "$work/copy")
mv "$copy/libexec/galvora/plugins/libgalvora-publish.so" "$work/"
mv "$copy/libexec/galvora/plugins/libgalvora-viewer.so" "$work/"
mv "$copy/libexec/galvora/plugins/libgalvora-register.so" "$work/"
check_missing() {
  local what=$1 file=$2
  shift 2
  local status=0 output
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$@" 2>&1 >/dev/null) || status=$?
  local expected="galvora: cannot load $what ($copy/libexec/galvora/plugins/$file): the file is missing"
  [ "$status" -eq 1 ] || fail "without $file, '$*' ended with $status"
  [ "$output" = "$expected" ] || fail "without $file, '$*' says '$output', not '$expected'"
}
check_missing "the MQTT publisher" libgalvora-publish.so \
  "$copy/bin/galvora" --headless --demo --samples 3 --log "$work/mqtt.csv" --mqtt "mqtt://127.0.0.1:$port"
check_missing "the MQTT publisher" libgalvora-publish.so \
  "$copy/bin/galvora" --demo --mqtt "mqtt://127.0.0.1:$port"
check_missing "the log viewer" libgalvora-viewer.so \
  "$copy/bin/galvora" --plot "$log" --output "$work/plot2.png"
check_missing "the inspection register" libgalvora-register.so \
  "$copy/bin/galvora" --due --register "$work/register.sqlite"
check_missing "the inspection register" libgalvora-register.so \
  "$copy/bin/galvora" --headless --due --register "$work/register.sqlite"
[ ! -e "$work/register.sqlite" ] || fail "a --due without the register's plugin made a register"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "the optional parts load when a run uses them, and a missing one is told"
