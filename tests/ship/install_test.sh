#!/bin/sh
# cmake --install into a DESTDIR, under the build's default prefix and
# under one given at install time: the program, its manual page, its bash
# completion and the README (with the picture it links to) land where
# GNUInstallDirs puts them, the README and the manual page name the schema
# where it was put, every file the installed README links to is there
# beside it, the program tells the project's version, and hardening-check
# passes on it.
set -eu
dir="$NV_RELEASE_DIR"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
files="bin/norvakel
share/man/man1/norvakel.1
share/doc/norvakel/README.md
share/doc/norvakel/docs/screen.svg
share/norvakel/record.schema.json
share/bash-completion/completions/norvakel"
# The default prefix of the build (no --prefix), and one given at install
# time only, as a user installs into the home directory.
for prefix in default "$HOME/.local"; do
  rm -rf "$dest" && mkdir -p "$dest"
  if [ "$prefix" = default ]; then
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$dir/CMakeCache.txt")
    DESTDIR="$dest" cmake --install "$dir" >"$dest.log" 2>&1 ||
      { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
  else
    DESTDIR="$dest" cmake --install "$dir" --prefix "$prefix" >"$dest.log" 2>&1 ||
      { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
  fi
  rm -f "$dest.log"
  root="$dest$prefix"
  fail=0
  for f in $files; do
    [ -f "$root/$f" ] || { echo "missing: $prefix/$f"; fail=1; }
  done
  # Nothing outside the prefix, and nothing more than those files.
  extra=$(cd "$dest" && find . -type f | sed "s|^\.$prefix/||" | sort |
          grep -vxF "$files" || true)
  [ -z "$extra" ] || { echo "unexpected files installed under $prefix:"; echo "$extra"; fail=1; }
  [ $fail -eq 0 ] || exit 1
  cmp "$root/share/doc/norvakel/docs/screen.svg" "$NV_SOURCE_DIR/docs/screen.svg"
  cmp "$root/share/norvakel/record.schema.json" "$NV_SOURCE_DIR/docs/record.schema.json"
  cmp "$root/share/bash-completion/completions/norvakel" \
      "$NV_SOURCE_DIR/packaging/bash-completion/norvakel"
  # The README and the manual page name the schema where this install put
  # it; otherwise the README is the source's.
  schema="$prefix/share/norvakel/record.schema.json"
  for doc in share/doc/norvakel/README.md share/man/man1/norvakel.1; do
    grep -qF "$schema" "$root/$doc" || { echo "$doc does not name $schema"; exit 1; }
    if [ "$prefix" != /usr ] && grep -q "/usr/share/norvakel" "$root/$doc"; then
      echo "$doc still names /usr/share/norvakel under the prefix $prefix"; exit 1
    fi
  done
  grep -qF "$prefix/share/bash\\-completion/completions/norvakel" "$root/share/man/man1/norvakel.1" ||
    { echo "the manual page does not name the completion under $prefix"; exit 1; }
  sed "s|$schema|/usr/share/norvakel/record.schema.json|g" "$root/share/doc/norvakel/README.md" |
    cmp - "$NV_SOURCE_DIR/README.md"
  # Every link of the README to a file of its own (a Markdown link or image
  # whose target is no URL and no anchor) reaches an installed file.
  links=$(grep -o '](\([^)#:]*\))' "$root/share/doc/norvakel/README.md" | sed 's/^](//; s/)$//' || true)
  for l in $links; do
    [ -f "$root/share/doc/norvakel/$l" ] || { echo "the installed README links to a missing $l"; exit 1; }
  done
  [ -x "$root/bin/norvakel" ] || { echo "the program is not executable"; exit 1; }

  # One version everywhere.
  v=$("$root/bin/norvakel" --version)
  [ "$v" = "norvakel $NV_VERSION" ] || { echo "--version says '$v', project is $NV_VERSION"; exit 1; }
  grep -q "^\.TH NORVAKEL 1 .*\"norvakel $NV_VERSION\"" "$root/share/man/man1/norvakel.1" ||
    { echo "the manual page does not carry version $NV_VERSION"; exit 1; }
done

# Hardening. Control-flow protection is not asked for: the C start-up files
# of the distribution carry no CET note, so the linker drops it from every
# program (the code itself is built with -fcf-protection).
if ! command -v hardening-check >/dev/null 2>&1; then
  echo "SKIP hardening: hardening-check (devscripts) is not installed"; exit 77
fi
hardening-check --nocfprotection "$root/bin/norvakel"
