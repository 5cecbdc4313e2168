#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and checks that exactly the expected
# files land there (nothing of the tests or the benchmarks), that the menu entry's
# program, icon and AppStream link resolve the way a desktop resolves them, that man
# finds the page, and that the installed programs run.
#
# Usage: check_layout.sh BUILD_DIR CONFIG VERSION
set -euo pipefail

build_dir=$1
config=$2
version=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

. "$(dirname "$0")/install_to_temp.sh"

app_id=io.github.galvora.Galvora
expected="bin/galvora
bin/galvora-meter-sim
libexec/galvora/galvora-headless
libexec/galvora/libgalvora-core.so
libexec/galvora/libgalvora-window.so
libexec/galvora/plugins/libgalvora-inspections.so
libexec/galvora/plugins/libgalvora-publish.so
libexec/galvora/plugins/libgalvora-register.so
libexec/galvora/plugins/libgalvora-viewer.so
share/applications/galvora.desktop
share/doc/galvora/changelog.Debian
share/doc/galvora/copyright
share/lintian/overrides/galvora
share/icons/hicolor/32x32/apps/galvora.png
share/icons/hicolor/64x64/apps/galvora.png
share/icons/hicolor/scalable/apps/galvora.svg
share/man/man1/galvora-meter-sim.1
share/man/man1/galvora.1
share/metainfo/$app_id.metainfo.xml"
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  fail "installed files differ from the expected list (< expected, > installed):
$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true)"
fi

# The menu entry: its program is installed in bin, its icon in the hicolor theme at 64 px
# and as a scalable drawing.
desktop=$prefix/share/applications/galvora.desktop
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
exec_name=$(key Exec | cut -d' ' -f1)
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
icon=$(key Icon)
for file in 64x64/apps/$icon.png scalable/apps/$icon.svg; do
  [ -f "$prefix/share/icons/hicolor/$file" ] || fail "icon $icon: no hicolor/$file"
done
# A PNG's size is read from its header; the theme folder must say the same size.
for png in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  width=$(od -An -tu1 -j16 -N4 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  height=$(od -An -tu1 -j20 -N4 "$png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
  [ "${width}x${height}" = "$size" ] || fail "${png#"$prefix"/} is ${width}x${height}"
done

# The AppStream file names the installed menu entry and the program's version.
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
  [ -f "$prefix/share/applications/$launchable" ] ||
    fail "launchable '$launchable' is not an installed desktop entry"
  grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the metainfo has no dated release $version"
fi

# The installed programs run from the prefix, without a display.
for program in galvora galvora-meter-sim; do
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version 2>&1) ||
    fail "$program --version failed: $output"
  grep -q "$version" <<<"$output" || fail "$program --version prints '$output', not $version"
done

# galvora --headless hands over to the installed program without a window, which links no
# GUI library: a run with no meter ends with code 3 after its time limit.
status=0
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/galvora" --headless \
  --port "$prefix/no-such-port" --log - --timeout 1 2>&1 >/dev/null) || status=$?
[ "$status" -eq 3 ] || fail "galvora --headless from the prefix ended with $status: $output"
if command -v ldd >/dev/null; then
  gui=$(ldd "$prefix/libexec/galvora/galvora-headless" | grep -E 'libQt6(Gui|Widgets)' || true)
  [ -z "$gui" ] || fail "galvora-headless links GUI libraries: $gui"
fi

# The optional parts load from the prefix when a run uses them, and only then.
"$(dirname "$0")/parts_loaded.sh" "$prefix" || fail "the optional parts of the installed tree"

# man finds the pages under the prefix.
if command -v man >/dev/null; then
  for page in galvora galvora-meter-sim; do
    found=$(MANPATH="$prefix/share/man" man -w "$page" 2>&1) || found=""
    [ "$found" = "$prefix/share/man/man1/$page.1" ] || fail "man -w $page finds '$found'"
  done
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "installed $(wc -l <<<"$actual") files where the desktop and man find them"
