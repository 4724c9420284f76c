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
for s in "--list='C:\\DOCS\\*.DOC'" "norvakel -S+ -L+ 'C:\\TEMP\\*.*'" "READ~ICZ.MD"; do
  printf '%s\n' "$text" | grep -qF -- "$s" || { echo "man does not show: $s"; fail=1; }
done
# The messages a user may meet are told, each as the program words it.
wide=$(MANWIDTH=1000 man -l "$page" 2>&1)
for s in "give each switch as its own argument" "; kept by" "Not removed, the run stops here:" \
         "the run would stop at" "Path too long, not searched" "Path too long, skipped" \
         "Mount point, not searched" "Mount point, not deleted" "cannot write the help text" \
         "cannot write the version" "cannot write the listing" \
         "two switches in one argument; nothing after it runs" "No file among them:" \
         "this terminal cannot show the screen (TERM=dumb); nothing was done." \
         "a hidden directory, which a search of subdirectories enters only directly in the named directory"; do
  printf '%s\n' "$wide" | grep -qF -- "$s" || { echo "man does not tell the message: $s"; fail=1; }
done
exit $fail
