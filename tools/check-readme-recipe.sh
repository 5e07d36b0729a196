#!/bin/sh
# Runs README.md's xargs recipe for large archives, exactly as it stands
# there, on an archive of three images (one with a lower-case name), with
# the flopex named on the command line first on PATH. It passes when the
# recipe prints nothing, every image has its log and every target holds
# the files mcopy extracts from the image. The same recipe must stand in
# FLOPEX.DOC (both parts) and in the manual page, so that none of them
# drifts from the one that is run here.
#   tools/check-readme-recipe.sh build-release/flopex
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] && [ -x "$1" ] || { echo "usage: $0 path/to/flopex" >&2; exit 2; }
flopex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "check-readme-recipe: $*" >&2; exit 1; }

# The README's sh block that holds the xargs line.
recipe=$(awk '/^```sh$/ { block = ""; inside = 1; next }
              /^```$/ { if (inside && block ~ /xargs/) { printf "%s", block; exit } inside = 0; next }
              inside { block = block $0 "\n" }' "$root/README.md")
[ -n "$recipe" ] || fail "no sh block with xargs in README.md"
case $recipe in *"/archive"*) ;; *) fail "the recipe names no /archive" ;; esac

# The guide holds it indented by four blanks, in English and in Chinese;
# the manual page with roff's escapes for "-" and "\".
# occurrences BLOCK FILE: how often the lines of BLOCK stand together in
# FILE (the block goes through the environment, where awk reads no escapes).
occurrences() {
  BLOCK=$1 awk 'BEGIN { n = split(ENVIRON["BLOCK"], want, "\n"); if (want[n] == "") n-- }
    { line[NR] = $0 }
    END { for (i = 1; i + n - 1 <= NR; i++) { j = 0; while (j < n && line[i + j] == want[j + 1]) j++; if (j == n) found++ }
          print found + 0 }' "$2"
}
guide=$(printf '%s\n' "$recipe" | sed 's/^/    /')
[ "$(occurrences "$guide" "$root/docs/FLOPEX.DOC")" -eq 2 ] ||
  fail "FLOPEX.DOC does not hold README.md's recipe in both parts"
manual=$(printf '%s\n' "$recipe" | sed 's/\\/\\\\/g; s/-/\\-/g')
[ "$(occurrences "$manual" "$root/docs/flopex.1")" -eq 1 ] || fail "flopex.1 does not hold README.md's recipe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$root/docs/sample/SAMPLE.IMG"
mkdir -p "$work/archive/1995" "$work/reference"
cp "$sample" "$work/archive/DISK1.IMG"
cp "$sample" "$work/archive/disk2.img"
cp "$sample" "$work/archive/1995/DISK3.IMG"
MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 mcopy -s -n -i "$sample" '::/*' "$work/reference/" ||
  fail "mcopy cannot extract $sample"

# The recipe with the archive's place put in for /archive, run in the
# directory where its out is made.
archive=$work/archive
run=$(printf '%s\n' "$recipe" | sed "s|/archive|$archive|g")
printed=$(cd "$work" && LC_ALL=C PATH="$(dirname "$flopex"):$PATH" sh -c "$run" 2>&1) ||
  fail "the recipe ended with exit $?: $printed"
[ -z "$printed" ] || fail "the recipe printed: $printed"

for name in DISK1 disk2 DISK3; do
  log="$work/out/$name.log"
  [ -f "$log" ] || fail "no log $log"
  grep -q "Expand image file success\." "$log" || fail "$name did not expand: $(cat "$log")"
  differences=$(diff -r -x DISKVOL.TXT "$work/reference" "$work/out/$name" 2>&1) ||
    fail "out/$name is not what mcopy extracts: $differences"
done
[ "$(ls "$work/out" | wc -l)" -eq 6 ] || fail "out holds more than three targets and logs: $(ls "$work/out")"
echo "README's xargs recipe: three images expanded, nothing printed"
