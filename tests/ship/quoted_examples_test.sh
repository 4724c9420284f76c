#!/bin/sh
# Every DOS path and mask that the README, --help and the manual page show
# stands inside single quotes, so that it reaches the program as written when
# it is copied into a shell: a word holding a backslash path (C:\TEMP, \*.*)
# or a mask (*.BAK, *.*) must hold it between quotes. The notation \xNN for
# an escaped byte is no path, a host path with "/" is the shell's business,
# and what --list and --list-tree print is output, not input.
set -eu
binary="$1"
page="$2"
command -v mandoc >/dev/null 2>&1 || { echo "SKIP: mandoc is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$binary" --help >"$tmp/help"
mandoc -Tascii "$page" | sed 's/.\x08//g' >"$tmp/man"
cp "$NV_SOURCE_DIR/README.md" "$tmp/readme"
perl -e '
  my $bad = 0;
  for my $file (@ARGV) {
    open(my $fh, "<", $file) or die "$file: $!";
    while (my $line = <$fh>) {
      chomp $line;
      next if $line =~ /^(Directory|Tree) of /;   # what --list and --list-tree print
      next if $line =~ /^\S+ +[-RHSVDA]{6} +(<DIR>|\d+)  \d{4}-/;   # a listing row, output
      # A quoted argument that holds blanks stays one word: a quote that
      # opens a word up to a quote that ends one.
      $line =~ s/(?:^|(?<=[\s`(]))\x27[^\x27]*\x27(?=$|[\s`),.;:])//g;
      for my $word (split /\s+/, $line) {
        next if $word =~ m{/} && $word !~ /\\/;          # a host path or glob
        (my $rest = $word) =~ s/\x27[^\x27]*\x27//g;   # quoted spans are safe
        $rest =~ s/\\x(?:[0-9A-F]{2}|NN)|\\u\{(?:[0-9A-F]+|NNNN)\}|\\\\//g;  # escape notation
        $rest =~ s/\*\*//g;                               # Markdown bold
        if ($rest =~ /[A-Za-z]:\\|\\[A-Za-z0-9_~*?]|\*\.|\.\*|\*\x27|^`?\*[A-Z]/) {
          print "$file:$.: unquoted DOS path in: $word\n";
          $bad = 1;
        }
      }
    }
    close $fh;
  }
  exit $bad;
' "$tmp/readme" "$tmp/help" "$tmp/man"
# The shell rules are said where a user reads them.
grep -q "single quotes" "$tmp/readme" && grep -q "single quotes" "$tmp/help" &&
  grep -q "single quotes" "$tmp/man" || { echo "the advice on single quotes is missing"; exit 1; }
