#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and runs the freedesktop validators on
# the installed files: desktop-file-validate on the menu entry (no error, no warning) and
# appstreamcli on the AppStream file and its link to the menu entry (nothing above the
# pedantic level, no network). Skipped when a validator is not installed.
#
# Usage: validate.sh BUILD_DIR CONFIG
set -euo pipefail

build_dir=$1
config=$2
for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "skipped: ${tool%%:*} is not installed (scripts/install-deps installs ${tool#*:})"
    exit 77
  fi
done

. "$(dirname "$0")/install_to_temp.sh"

failures=0
entries=("$prefix"/share/applications/*.desktop)
[ -f "${entries[0]}" ] || {
  echo "FAIL: no desktop entry installed" >&2
  exit 1
}
for entry in "${entries[@]}"; do
  # desktop-file-validate exits 0 on warnings; they count here too (hints do not).
  if ! report=$(desktop-file-validate "$entry" 2>&1) || grep -qE ': (error|warning):' <<<"$report"; then
    echo "FAIL: desktop-file-validate ${entry#"$prefix"/}:" >&2
    echo "$report" >&2
    failures=$((failures + 1))
  elif [ -n "$report" ]; then
    echo "$report"
  fi
done

# validate-tree checks each metainfo file and that its launchable entry is installed;
# --strict fails on infos and warnings, leaving pedantic notes only.
if ! appstreamcli validate-tree --no-net --strict --pedantic "$prefix"; then
  echo "FAIL: appstreamcli validate-tree" >&2
  failures=$((failures + 1))
fi
for metainfo in "$prefix"/share/metainfo/*.metainfo.xml; do
  if ! appstreamcli validate --no-net --strict "$metainfo"; then
    echo "FAIL: appstreamcli validate ${metainfo#"$prefix"/}" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ]
