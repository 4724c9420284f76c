#!/bin/sh
# The bash completion, sourced in bash as bash-completion sources it: a few
# completions as a user presses Tab, and every option that --help names is
# offered after "--".
set -eu
binary="$1"
command -v bash >/dev/null 2>&1 || { echo "SKIP: bash is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/imgs" && : >"$tmp/imgs/disk.img"
"$binary" --help | sed -n 's/^  \(--[a-z-]*=\?\).*/\1/p' | grep -vx -- -- | sort -u >"$tmp/help-options"
cat >"$tmp/check.bash" <<'CHECK'
. "$NV_SOURCE_DIR/packaging/bash-completion/norvakel"
# What Tab offers for the command line typed so far ($1), with bash's own
# word breaks.
offer() {
  COMP_LINE=$1 COMP_POINT=${#1}
  COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
  _norvakel
  ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
fail=0
expect() {
  local got
  got=$(offer "$1")
  [ "$got" = "$2" ] || { echo "after \"$1\": got \"$got\", expected \"$2\""; fail=1; }
}
cd "$1"
expect "norvakel --li" "--list-tree= --list= "
expect "norvakel --ver" "--verify --version "
expect "norvakel --drive=C:im" "imgs/ "
expect "norvakel --drive=C:imgs/d" "imgs/disk.img "
expect "norvakel --drive=A:x --scr" "--screen= "
expect "norvakel --record=imgs/" "imgs/disk.img "
expect "norvakel -S" "-S+ -S- "
expect "norvakel /C" "/C+ /C- "
expect "norvakel -s" "-s+ -s- "
expect "norvakel -F+ --ver" ""
expect "norvakel -- -L" "-L+ -L- "
letters=$(offer "norvakel --drive=" | wc -w)
[ "$letters" = 26 ] || { echo "--drive= offers $letters letters"; fail=1; }
offer "norvakel --" | tr ' ' '\n' | grep -vx -- -- | grep . | sort >options
cmp -s options "$2" || { echo "the options offered are not those of --help:"; diff options "$2"; fail=1; }
exit $fail
CHECK
bash "$tmp/check.bash" "$tmp" "$tmp/help-options"
