#!/bin/sh
# The manual page renders with man and mandoc, lints with no message at all
# (mandoc -Tlint shows even style notes; groff -ww warns on every kind), and
# holds the sections a user looks for.
set -eu
page="$1"
for tool in mandoc groff man; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
lint=$(mandoc -Tlint "$page" 2>&1 || true)
[ -z "$lint" ] || { echo "mandoc -Tlint:"; echo "$lint"; exit 1; }
warn=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warn" ] || { echo "groff -ww:"; echo "$warn"; exit 1; }
text=$(MANWIDTH=80 man -l "$page" 2>&1)
mtext=$(mandoc -Tascii "$page" | col -b)
fail=0
for s in NAME SYNOPSIS DESCRIPTION OPTIONS SWITCHES 'DRIVES AND NAMES' 'KEYS AND QUESTIONS' \
         'CLEANING: WHAT IT CAN AND CANNOT REACH' 'EXIT STATUS' FILES EXAMPLES; do
  printf '%s\n' "$text" | grep -qx "$s" || { echo "man shows no section $s"; fail=1; }
  printf '%s\n' "$mtext" | grep -qx "$s" || { echo "mandoc shows no section $s"; fail=1; }
done
# The backslashes of DOS paths survive the roff escapes.
for s in "--list='C:\\DOCS\\*.DOC'" "norvakel -S+ -L+ 'C:\\TEMP\\*.*'" "READ~K4Q.MD"; do
  printf '%s\n' "$text" | grep -qF -- "$s" || { echo "man does not show: $s"; fail=1; }
done
exit $fail
