#!/bin/sh
# The README's first command: a Release build of the program alone. It must
# not look for GoogleTest or build a test or the benchmark.
set -eu
dir="$NV_RELEASE_DIR"
cmake -S "$NV_SOURCE_DIR" -B "$dir" -DCMAKE_BUILD_TYPE=Release >"$dir.log" 2>&1 ||
  { cat "$dir.log"; exit 1; }
cmake --build "$dir" -j4 >>"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
fail=0
if grep -q '^GTest_DIR\|^GTEST_' "$dir/CMakeCache.txt"; then
  echo "the user build looked for GoogleTest"; fail=1
fi
for t in e2e_tests platform_host_tests; do
  if find "$dir" -name "$t" -type f | grep -q .; then echo "the user build made $t"; fail=1; fi
done
# Nor any test to run, the benchmark's smoke test among them.
if ! ctest --test-dir "$dir" -N | grep -q '^Total Tests: 0$'; then
  echo "the user build registered tests"; fail=1
fi
[ -x "$dir/norvakel" ] || { echo "no norvakel in $dir"; fail=1; }
exit $fail
