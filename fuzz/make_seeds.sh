#!/bin/sh
# Builds the seed inputs of the fuzz targets and minimises them into
# fuzz/corpus/<target>/, keeping what the corpus already holds:
#   1. raw FAT12 diskettes of every capacity made by mkfs.fat and mtools (a
#      label, files of several sizes and attributes, nested directories);
#   2. COPYQM files of them made by dsktrans;
#   3. make_seeds wraps them in every copier format with the test-side
#      writers and adds the hostile variants;
#   4. each target merges its seeds (-merge=1) into its corpus.
# Usage: fuzz/make_seeds.sh [build-dir]   (default build-fuzz)
# With FLOPEX_SEED_DIR set, the raw images and seeds are kept there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-fuzz}
targets="fuzz_recognise fuzz_decoders fuzz_walk fuzz_deleted fuzz_names fuzz_dates"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DFLOPEX_FUZZ=ON -DFLOPEX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all make_seeds >/dev/null

if [ -n "${FLOPEX_SEED_DIR:-}" ]; then
  work=$FLOPEX_SEED_DIR
  rm -rf "$work"
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
raw="$work/raw"
mkdir -p "$raw" "$work/files"

# Files of the diskettes: CR LF text, a binary pattern, one empty file.
files="$work/files"
printf 'FLOPEX seed file\r\nsecond line\r\n' >"$files/README.TXT"
: >"$files/EMPTY.DAT"
awk 'BEGIN { for (i = 0; i < 1500; i++) printf "%c", 65 + i % 26 }' >"$files/DATA.BIN"
awk 'BEGIN { for (i = 0; i < 512; i++) printf "%c", 48 + i % 10 }' >"$files/CLUSTER.BIN"
awk 'BEGIN { for (i = 0; i < 61441; i++) printf "%c", 97 + (i * 7) % 26 }' >"$files/BIG.BIN"
printf 'hidden\r\n' >"$files/HIDDEN.TXT"
printf 'system\r\n' >"$files/SYSTEM.BIN"
printf 'no extension\r\n' >"$files/NOEXT"
printf 'a\r\n' >"$files/A.TXT"
printf 'b\r\n' >"$files/B.TXT"
printf 'c\r\n' >"$files/C.TXT"

# make_raw KB MEDIA SECTORS CLUSTER ROOT [big]
make_raw() {
  image="$raw/raw_$1.img"
  mkfs.fat -C -F 12 -f 2 -M "$2" -g "2/$3" -s "$4" -r "$5" -n TESTDISK --invariant \
    -i 1995A707 "$image" "$1" >/dev/null
  export MTOOLS_SKIP_CHECK=1
  mmd -i "$image" ::SUB ::SUB/DEEP ::SUB/DEEP/DEEPER ::EMPTYDIR
  mcopy -i "$image" -m "$files/README.TXT" "$files/EMPTY.DAT" "$files/DATA.BIN" \
    "$files/CLUSTER.BIN" "$files/HIDDEN.TXT" "$files/SYSTEM.BIN" "$files/NOEXT" ::
  mcopy -i "$image" -m "$files/A.TXT" ::SUB/
  mcopy -i "$image" -m "$files/B.TXT" ::SUB/DEEP/
  mcopy -i "$image" -m "$files/C.TXT" ::SUB/DEEP/DEEPER/
  if [ "${6:-}" = big ]; then mcopy -i "$image" -m "$files/BIG.BIN" ::; fi
  mattrib -i "$image" +r ::README.TXT
  mattrib -i "$image" +h ::HIDDEN.TXT
  mattrib -i "$image" +s ::SYSTEM.BIN
}
make_raw 360 0xFD 9 2 112
make_raw 720 0xF9 9 2 112
make_raw 1200 0xF9 15 1 224
make_raw 1440 0xF0 18 1 224
make_raw 2880 0xF0 36 2 240 big

# Directories nested deeper than any DOS path can name.
deep="$raw/deep_360.img"
mkfs.fat -C -F 12 -f 2 -M 0xFD -g 2/9 -s 2 -r 112 --invariant -i 1995A707 "$deep" 360 >/dev/null
path=""
for level in $(seq 1 40); do
  path="$path/D"
  MTOOLS_SKIP_CHECK=1 mmd -i "$deep" "::$path"
done
MTOOLS_SKIP_CHECK=1 mcopy -i "$deep" "$files/A.TXT" "::$path/"

# Deleted files and a deleted directory, as DOS deletes them (mdel and
# mdeltree mark the entries and their long-name entries E5h and free the
# clusters): for the recovery of /U.
make_deleted() {
  image="$raw/deleted_$1.img"
  mkfs.fat -C -F 12 -f 2 -M "$2" -g "2/$3" -s "$4" -r "$5" --invariant -i 1995A707 "$image" "$1" >/dev/null
  export MTOOLS_SKIP_CHECK=1
  mcopy -i "$image" -m "$files/README.TXT" ::KEEP.TXT
  mcopy -i "$image" -m "$files/DATA.BIN" "::Long data file.bin"
  mcopy -i "$image" -m "$files/A.TXT" ::gone.txt
  mcopy -i "$image" -m "$files/EMPTY.DAT" ::EMPTY.DAT
  mmd -i "$image" "::Old Folder" "::Old Folder/INNER"
  mcopy -i "$image" -m "$files/BIG.BIN" "::Old Folder/Big inner file.bin"
  mcopy -i "$image" -m "$files/B.TXT" "::Old Folder/INNER/B.TXT"
  mcopy -i "$image" -m "$files/C.TXT" ::C.TXT
  mdel -i "$image" "::Long data file.bin" ::gone.txt ::EMPTY.DAT
  mdeltree -i "$image" "::Old Folder"
}
make_deleted 360 0xFD 9 2 112
make_deleted 1440 0xF0 18 1 224

# COPYQM files as another tool writes them.
for pair in 360:ibm360 720:ibm720 1200:ibm1200 1440:ibm1440; do
  kb=${pair%%:*}
  dsktrans -itype raw -otype copyqm -format "${pair#*:}" "$raw/raw_$kb.img" \
    "$raw/cqm_$kb.img" >/dev/null 2>&1 || rm -f "$raw/cqm_$kb.img"
done

"$build/fuzz/make_seeds" "$raw" "$work/seeds"

cd "$work"
for target in $targets; do
  corpus="$here/corpus/$target"
  merged="$work/merged_$target"
  mkdir -p "$corpus" "$merged"
  # A merge steps over inputs that crash; a seed that crashes is a finding,
  # so every seed is run once first and the first crash stops here.
  "$build/fuzz/$target" "$work/seeds/$target" -runs=0 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/crash_$target-" >"$work/replay_$target.log" 2>&1 || {
    cat "$work/replay_$target.log"
    echo "make_seeds: a seed of $target fails: see the input above" >&2
    exit 1
  }
  "$build/fuzz/$target" -merge=1 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/crash_$target-" "$merged" "$corpus" "$work/seeds/$target" \
    >"$work/merge_$target.log" 2>&1 || {
    cat "$work/merge_$target.log"
    exit 1
  }
  rm -rf "$corpus"
  mv "$merged" "$corpus"
  echo "$target: $(ls "$corpus" | wc -l) inputs, $(cat "$corpus"/* | wc -c) bytes"
done
