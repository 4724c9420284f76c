#!/bin/sh
# cpack -G DEB builds a package that lintian accepts without an error or a
# warning; dpkg installs it into a scratch root (its own database, so the
# machine's packages are not touched), where the program and its manual page
# work, and removes it without a trace.
set -eu
for tool in cpack dpkg dpkg-deb lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
dir="$NV_RELEASE_DIR"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$dir" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/norvakel_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$NV_VERSION" ] ||
  { echo "package version $(dpkg-deb -f "$deb" Version), project $NV_VERSION"; exit 1; }
dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$out/contents"
for f in ./usr/bin/norvakel ./usr/share/man/man1/norvakel.1.gz ./usr/share/doc/norvakel/README.md \
         ./usr/share/doc/norvakel/docs/screen.svg \
         ./usr/share/doc/norvakel/copyright ./usr/share/doc/norvakel/changelog.gz \
         ./usr/share/norvakel/record.schema.json ./usr/share/bash-completion/completions/norvakel; do
  grep -qx "$f" "$out/contents" || { echo "the package lacks $f"; cat "$out/contents"; exit 1; }
done

# Errors and warnings fail; info tags (a .comment section, a word of the
# usage screen that the spell checker does not know) are left.
lintian --fail-on error,warning "$deb" || { echo "lintian refused $deb"; exit 1; }

# dpkg gives the files their owner root: only root can unpack into a root.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP install and removal: dpkg must run as root to unpack the package"; exit 77
fi
root="$out/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The scratch database knows none of the libraries the package depends on.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$out/dpkg.log" 2>&1 ||
  { cat "$out/dpkg.log"; exit 1; }
v=$("$root/usr/bin/norvakel" --version)
[ "$v" = "norvakel $NV_VERSION" ] || { echo "installed --version says '$v'"; exit 1; }
MANWIDTH=80 man -l "$root/usr/share/man/man1/norvakel.1.gz" 2>/dev/null | grep -q 'norvakel - delete files' ||
  { echo "the installed manual page does not render"; exit 1; }
# The README and the manual page name the schema where the package put it.
[ -f "$root/usr/share/norvakel/record.schema.json" ] || { echo "no schema installed"; exit 1; }
grep -qF /usr/share/norvakel/record.schema.json "$root/usr/share/doc/norvakel/README.md" ||
  { echo "the packaged README does not name the schema's path"; exit 1; }
zcat "$root/usr/share/man/man1/norvakel.1.gz" | grep -qF /usr/share/norvakel/record.schema.json ||
  { echo "the packaged manual page does not name the schema's path"; exit 1; }
dpkg --root="$root" --force-not-root -r norvakel >>"$out/dpkg.log" 2>&1 || { cat "$out/dpkg.log"; exit 1; }
left=$(cd "$root" && find . -path ./var -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || { echo "left after dpkg -r:"; echo "$left"; exit 1; }
