#!/bin/sh
# cmake --install into a DESTDIR under a chosen prefix: the program, its
# manual page and the README land where GNUInstallDirs puts them, the program
# tells the project's version, and hardening-check passes on it.
set -eu
dir="$NV_RELEASE_DIR"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/nvtest
DESTDIR="$dest" cmake --install "$dir" --prefix "$prefix" >"$dest.log" 2>&1 ||
  { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
rm -f "$dest.log"
root="$dest$prefix"
fail=0
for f in bin/norvakel share/man/man1/norvakel.1 share/doc/norvakel/README.md \
         share/norvakel/record.schema.json; do
  [ -f "$root/$f" ] || { echo "missing: $prefix/$f"; fail=1; }
done
# Nothing outside the prefix, and nothing more than those four.
extra=$(cd "$dest" && find . -type f | sort | grep -v "^\.$prefix/\(bin/norvakel\|share/man/man1/norvakel\.1\|share/doc/norvakel/README\.md\|share/norvakel/record\.schema\.json\)$" || true)
[ -z "$extra" ] || { echo "unexpected files installed:"; echo "$extra"; fail=1; }
[ $fail -eq 0 ] || exit 1
cmp "$root/share/doc/norvakel/README.md" "$NV_SOURCE_DIR/README.md"
cmp "$root/share/norvakel/record.schema.json" "$NV_SOURCE_DIR/docs/record.schema.json"
[ -x "$root/bin/norvakel" ] || { echo "the program is not executable"; exit 1; }

# One version everywhere.
v=$("$root/bin/norvakel" --version)
[ "$v" = "norvakel $NV_VERSION" ] || { echo "--version says '$v', project is $NV_VERSION"; exit 1; }
grep -q "^\.TH NORVAKEL 1 .*\"norvakel $NV_VERSION\"" "$root/share/man/man1/norvakel.1" ||
  { echo "the manual page does not carry version $NV_VERSION"; exit 1; }

# Hardening. Control-flow protection is not asked for: the C start-up files
# of the distribution carry no CET note, so the linker drops it from every
# program (the code itself is built with -fcf-protection).
if ! command -v hardening-check >/dev/null 2>&1; then
  echo "SKIP hardening: hardening-check (devscripts) is not installed"; exit 77
fi
hardening-check --nocfprotection "$root/bin/norvakel"
