#!/usr/bin/env bash
# Makes the Debian package from the build folder into a temporary folder and has Debian's
# own package checker read it: any error or warning fails. Overrides that the package
# carries (with the reason beside them) are honoured, as lintian always does.
#
# Usage: lintian_clean.sh BUILD_DIR
set -euo pipefail

build_dir=$1
for tool in lintian cpack dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/galvora-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
if ! log=$(cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" 2>&1); then
  echo "$log" >&2
  echo "FAIL: cpack could not make the package" >&2
  exit 1
fi
debs=("$out"/galvora_*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: cpack made no galvora_*.deb" >&2; exit 1; }

# The package's programs load their optional parts as the installed tree does.
unpacked=$out/unpacked
dpkg-deb -x "${debs[0]}" "$unpacked"
"$(dirname "$0")/parts_loaded.sh" "$unpacked/usr" || { echo "FAIL: the package's optional parts" >&2; exit 1; }

# lintian's own exit code does not count warnings, so its tags are read instead.
report=$(lintian --fail-on none "${debs[0]}" 2>/dev/null)
echo "$report"
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian reports errors or warnings" >&2
  exit 1
fi
