#!/usr/bin/env bash
# Checks that a manual page documents every option its program's --help lists (each
# --long and -x token) and names each given exit status in its EXIT STATUS section, so
# that the page and the program cannot drift apart. --help must work without a display.
#
# Usage: man_page_matches_help.sh PROGRAM MAN_PAGE EXIT_STATUS...
set -euo pipefail

program=$1
page=$2
shift 2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help) || {
  echo "FAIL: $program --help exited with status $?" >&2
  exit 1
}

# The page as plain text: groff's \- becomes -, font changes and zero-width marks go.
text=$(sed -E -e 's/\\-/-/g' -e 's/\\f(\(..|\[[^]]*\]|.)//g' -e 's/\\&//g' "$page")

# Every option the help names: --long tokens, and single-letter -x tokens standing alone
# (not the -aG of a command quoted in prose, nor the -meter of a word).
options=$(grep -oE -- '(^|[^[:alnum:]-])(--[[:alpha:]][[:alnum:]-]*|-[[:alpha:]]([^[:alnum:]-]|$))' \
  <<<"$help" | sed -E -e 's/^[^-]*//' -e 's/[^[:alnum:]-]$//' | sort -u)
for required in --help --version; do
  grep -qxF -- "$required" <<<"$options" || fail "$program --help does not list $required"
done
for option in $options; do
  if ! grep -qE -- "(^|[^[:alnum:]-])${option}([^[:alnum:]-]|$)" <<<"$text"; then
    fail "$option is listed by $program --help but missing from $page"
  fi
done

# Each exit status is the tag of its own entry in the EXIT STATUS section.
section=$(awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS/); next } inside' <<<"$text")
[ -n "$section" ] || fail "$page has no EXIT STATUS section"
for status in "$@"; do
  if ! grep -qE "^(\.[A-Z]+ +)?\"?${status}\"?( |$)" <<<"$section"; then
    fail "exit status $status is not named in the EXIT STATUS section of $page"
  fi
done

# A markup mistake can hide an option from the reader; groff reports it.
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "$page documents all $(wc -w <<<"$options") options of $(basename "$program") --help" \
  "and exit statuses $*"
