#!/usr/bin/env bash
# Checks how the programs and the plugins are linked: the core libraries need no plugin and
# none of the optional parts' libraries, and no plugin holds a second copy of anything the
# core libraries define (a class defined twice in one process has two meta-objects, and
# connections and casts between the copies fail).
#
# Usage: check_plugins.sh BUILD_DIR
set -euo pipefail

build=$1
for tool in readelf nm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

core=("$build/libgalvora-core.so" "$build/libgalvora-window.so")
optional='libmosquitto|libssl|libcrypto|libQt6Network|libqcustomplot|libQt6Svg|libQt6Sql|libgalvora-(publish|viewer|register|inspections)'
for file in "$build/galvora" "$build/galvora-headless" "${core[@]}"; do
  bad=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -E "$optional" || true)
  [ -z "$bad" ] || fail "$(basename "$file") needs $(tr '\n' ' ' <<<"$bad")"
done

# The strong symbols a file defines; inline functions and templates are weak, and may be
# defined in every library that uses them.
strong() { nm -D --defined-only "$@" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' |
  grep -v -E '^(_init|_fini|_end|_edata|__bss_start)$' | sort -u; }
for plugin in "$build"/plugins/*.so; do
  twice=$(comm -12 <(strong "$plugin") <(strong "${core[@]}") | head -n 5)
  [ -z "$twice" ] || fail "$(basename "$plugin") defines again what the core defines: $twice"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "the core needs no optional part, and no plugin copies the core"
