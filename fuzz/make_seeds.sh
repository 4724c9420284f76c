#!/bin/sh
# Makes the seed inputs of fat_image_fuzz in the folder given (default
# fuzz/corpus): small FAT12 images and an MBR disk, each with a label,
# nested directories, long names and files of every attribute, and the same
# tree on the FAT16 and FAT32 templates as overlay inputs (mode 1 and 2).
set -e
out=${1:-$(dirname "$0")/corpus}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=/usr/sbin:/sbin:$PATH MTOOLS_SKIP_CHECK=1

fill() {  # image [offset]
  i="$1${2:+@@$2}"
  mlabel -i "$i" ::SEEDVOL
  printf 'hello\r\n' >"$work/a.txt"
  head -c 1500 /dev/urandom | od -An -x >"$work/b.dat"
  : >"$work/empty"
  mcopy -i "$i" "$work/a.txt" ::A.TXT
  mcopy -i "$i" "$work/b.dat" "::A rather long name.dat"
  mcopy -i "$i" "$work/empty" ::EMPTY
  mmd -i "$i" ::SUB ::SUB/DEEPER "::Long Directory"
  mcopy -i "$i" "$work/a.txt" ::SUB/RO.TXT
  mcopy -i "$i" "$work/b.dat" ::SUB/DEEPER/B.DAT
  mcopy -i "$i" "$work/a.txt" "::Long Directory/x.txt"
  mattrib -i "$i" +r ::SUB/RO.TXT
  mattrib -i "$i" +h +s ::EMPTY
  mattrib -i "$i" +h ::SUB/DEEPER
}

raw() {  # name image: mode byte 0, then the image
  { printf '\000'; cat "$2"; } >"$out/$1"
}

mkfs.fat -C -i 1 "$work/f64" 64 >/dev/null
fill "$work/f64"
raw fat12-64k "$work/f64"

mkfs.fat -C -i 2 -r 16 -s 1 "$work/f40k" 40 >/dev/null
fill "$work/f40k"
raw fat12-40k-small-root "$work/f40k"

# An MBR disk whose partition starts at sector 8.
mkfs.fat -C -i 3 -r 32 -s 1 "$work/part" 40 >/dev/null
fill "$work/part"
{ head -c 446 /dev/zero
  printf '\000\000\000\000\001\000\000\000\010\000\000\000\120\000\000\000'
  head -c 48 /dev/zero
  printf '\125\252'
  head -c 3584 /dev/zero
  cat "$work/part"; } >"$work/mbr"
raw mbr-fat12 "$work/mbr"

# The overlay inputs: the regions that the harness lays over its templates.
overlay() {  # name mode image fatType
  python3 - "$out/$1" "$2" "$3" "$4" <<'PY'
import struct, sys
out, mode, image, fat = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
b = open(image, 'rb').read()
bps, = struct.unpack_from('<H', b, 11)
reserved, = struct.unpack_from('<H', b, 14)
fats = b[16]
root_entries, = struct.unpack_from('<H', b, 17)
fat_sectors, = struct.unpack_from('<H', b, 22)
if fat_sectors == 0:
    fat_sectors, = struct.unpack_from('<I', b, 36)
fat0 = reserved * bps
root = fat0 + fats * fat_sectors * bps
data = root + (root_entries * 32 + bps - 1) // bps * bps
regions = [(0, 1024 if fat == 32 else 512), (fat0, 1024), (fat0 + fat_sectors * bps, 1024)]
if fat != 32:
    regions.append((root, 2048))
regions.append((data, 8192))
with open(out, 'wb') as f:
    f.write(bytes([mode]))
    for at, n in regions:
        f.write(b[at:at + n])
PY
}
mkfs.fat -C -i 12345678 -F 16 -S 512 -s 1 -n TEMPLATE "$work/t16" 2200 >/dev/null
fill "$work/t16"
overlay fat16-overlay 1 "$work/t16" 16
mkfs.fat -C -i 12345678 -F 32 -S 512 -s 1 -n TEMPLATE "$work/t32" 33792 >/dev/null
fill "$work/t32"
overlay fat32-overlay 2 "$work/t32" 32
ls -l "$out"
