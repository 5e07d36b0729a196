#!/bin/sh
# Builds docs/sample/SAMPLE.IMG, the small diskette image that the README's
# first command expands: a plain 360K FAT12 diskette made with mkfs.fat and
# filled with mtools, so that it is read the same way by tools that owe
# nothing to FLOPEX.
#
# The image is reproducible byte for byte: the volume id is fixed (-i),
# mkfs.fat runs with --invariant, the label entry is then given the fixed
# date of the diskette, every file and directory gets a fixed date through
# touch -d and mcopy -m, and the whole run uses UTC so that the local time
# zone cannot shift the DOS dates. Run it again
# after changing the contents below and check in the new image.
#
# Contents (all names plain 8.3 ASCII, no long-name entries):
#   volume label  FLOPEX DEMO
#   README.TXT    what the diskette is
#   HELLO.BAT     a two-line batch file
#   NUMBERS.DAT   4000 bytes, so it spans four 1024-byte clusters
#   READONLY.TXT  with the DOS read-only attribute
#   DOCS\         a subdirectory with HISTORY.TXT and the empty EMPTY.TXT
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/docs/sample/SAMPLE.IMG"

for tool in mkfs.fat mcopy mattrib; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || [ -x "/sbin/$tool" ] || {
    echo "make_sample_image.sh: $tool not found (apt-get install dosfstools mtools)" >&2
    exit 1
  }
done
PATH="$PATH:/usr/sbin:/sbin"

TZ=UTC
LC_ALL=C
# mtools: no configuration file of the user's, no drive checks, no long names.
MTOOLSRC=/dev/null
MTOOLS_SKIP_CHECK=1
MTOOLS_NO_VFAT=1
export TZ LC_ALL MTOOLSRC MTOOLS_SKIP_CHECK MTOOLS_NO_VFAT

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
src="$work/src"
# DOCS is copied empty first and its files one by one afterwards, so that
# the order of its entries is fixed rather than the host's directory order.
mkdir -p "$src/DOCS" "$work/dir/DOCS"

# DOS text files end their lines with CR LF.
dos_text() { sed 's/$/\r/'; }

dos_text >"$src/README.TXT" <<'EOF'
FLOPEX sample diskette

This 360K diskette image was made with mkfs.fat and mtools for the
FLOPEX project. Expanding it gives four files in the root, one of
them read-only, the subdirectory DOCS with two files (one of them
empty), and a DISKVOL.TXT that records the label FLOPEX DEMO.
EOF

dos_text >"$src/HELLO.BAT" <<'EOF'
@ECHO OFF
ECHO Hello from a 1995 diskette.
EOF

# 4000 bytes: 200 lines of 20 bytes, CR LF included.
i=1
while [ "$i" -le 200 ]; do
  printf 'Line %04d of 0200.\r\n' "$i"
  i=$((i + 1))
done >"$src/NUMBERS.DAT"

dos_text >"$src/READONLY.TXT" <<'EOF'
This file carries the DOS read-only attribute.
FLOPEX writes it without write permission.
EOF

dos_text >"$src/DOCS/HISTORY.TXT" <<'EOF'
1995-07-07  sample diskette made
EOF

: >"$src/DOCS/EMPTY.TXT"

# DOS times count in steps of two seconds: every time here is even.
touch -d '1995-07-07 10:00:00' "$src/README.TXT"
touch -d '1994-12-31 23:59:58' "$src/HELLO.BAT"
touch -d '1993-03-15 08:30:00' "$src/NUMBERS.DAT"
touch -d '1995-01-02 12:00:00' "$src/READONLY.TXT"
touch -d '1995-06-30 17:45:20' "$src/DOCS/HISTORY.TXT"
touch -d '1995-06-30 17:46:00' "$src/DOCS/EMPTY.TXT"
touch -d '1995-06-30 18:00:00' "$work/dir/DOCS"

img="$work/SAMPLE.IMG"
# 360 blocks of 1 KiB: the 360K geometry (media FDh, 9 sectors per track,
# 2 heads, 2 sectors per cluster, 112 root entries).
mkfs.fat --invariant -C -F 12 -i 1995707A -n 'FLOPEX DEMO' "$img" 360 >/dev/null

# --invariant dates the label entry with a constant of its own; the label
# gets the diskette's date instead, 1995-07-07 10:00:00 (DOS time 5000h,
# date 1EE7h). The label is the first entry of the root directory, which
# begins after the boot sector and two FATs of two sectors: byte 2560.
label_entry=2560
[ "$(dd if="$img" bs=1 skip=$label_entry count=11 2>/dev/null)" = "FLOPEX DEMO" ] || {
  echo "make_sample_image.sh: the label entry is not where it was expected" >&2
  exit 1
}
# Creation time and date (offsets 14 to 17), access date (18 and 19),
# write time and date (22 to 25), all little-endian.
patch_bytes() { printf "$2" | dd of="$img" bs=1 seek=$((label_entry + $1)) conv=notrunc 2>/dev/null; }
patch_bytes 14 '\000\120\347\036'
patch_bytes 18 '\347\036'
patch_bytes 22 '\000\120\347\036'

for name in README.TXT HELLO.BAT NUMBERS.DAT READONLY.TXT; do
  mcopy -i "$img" -m "$src/$name" "::/$name"
done
mcopy -i "$img" -s -m "$work/dir/DOCS" ::/DOCS
for name in HISTORY.TXT EMPTY.TXT; do
  mcopy -i "$img" -m "$src/DOCS/$name" "::/DOCS/$name"
done
mattrib -i "$img" +r ::/READONLY.TXT

mkdir -p "$(dirname "$out")"
cp "$img" "$out"
echo "wrote $out"
