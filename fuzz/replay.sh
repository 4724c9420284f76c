#!/bin/sh
# A short run of every fuzz target, for CI: builds them with clang, runs
# each on its seed inputs, then NV_FUZZ_RUNS (default 2000) mutations of
# them from a fixed random seed, so every run tries the same inputs. A few
# seconds a target; a crash or a failed check fails the script.
set -e
cd "$(dirname "$0")/.."
jobs=${NV_JOBS:-$(nproc)}
runs=${NV_FUZZ_RUNS:-2000}
CXX=clang++ cmake -S . -B build-fuzz -DNV_FUZZ=ON -DNV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$jobs" --target fat_image_fuzz fat_run_fuzz dos_path_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz/make_seeds.sh "$work/fat" >/dev/null
mkdir "$work/dos"
printf 'C:\\TEMP\\*.*' >"$work/dos/mask"
printf 'A:\\SUB\\..\\DEEPER\\B.TXT' >"$work/dos/dots"
printf 'x.txt\nLong Name.dat\n.hidden\nNAME.\n' >"$work/dos/names"
# New inputs go into a folder of their own (the first one named); the seeds
# stay as they were made.
fuzz() {  # target seeds [options]
  target=$1 seeds=$2
  shift 2
  mkdir -p "$work/new-$target"
  echo "fuzz/replay.sh: $target"
  build-fuzz/fuzz/"$target" -seed=1 -runs="$runs" -timeout=10 -rss_limit_mb=2048 "$@" \
    "$work/new-$target" "$seeds"
}
fuzz fat_image_fuzz "$work/fat" -max_len=65537
fuzz fat_run_fuzz "$work/fat" -max_len=65537
fuzz dos_path_fuzz "$work/dos"
