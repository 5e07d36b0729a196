#!/bin/sh
# FLOPEX against mtools, 7-Zip and the libdsk conversion pipeline on the
# same diskettes, timed side by side.
#
#   bench/run.sh [BUILD_DIR]
#
# Installs what it needs (tools/install-deps.sh --bench), builds flopex as
# Release in BUILD_DIR (default bench/build), builds the diskettes with
# mkfs.fat and mcopy, times every group of commands with hyperfine and
# prints the medians, the ratios against each goal and the peak RSS.
#
# The commands of one group run in rounds: every round times each of them
# in turn (with the order rotated from round to round), so slow drifts of
# the machine reach all of them alike; the medians are taken over the runs
# of all rounds.
#
# Settings (environment):
#   BENCH_ROUNDS  rounds per group             (default 10)
#   BENCH_RUNS    runs per command per round   (default 5)
#   BENCH_WARMUP  warm-up runs per round       (default 2)
#   BENCH_WORK    images, outputs and results  (default BUILD_DIR/bench-work)
#   BENCH_REBUILD_IMAGES=1  build the diskettes again even if present
#   BENCH_FLOPEX  time this flopex binary instead of building one
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$here/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=${BENCH_WORK:-$build/bench-work}
rounds=${BENCH_ROUNDS:-10}
runs=${BENCH_RUNS:-5}
warmup=${BENCH_WARMUP:-2}

say() { printf '%s\n' "$*" >&2; }

# --- Tools and build ---------------------------------------------------------

"$root/tools/install-deps.sh" --bench
for tool in hyperfine 7z mcopy mkfs.fat dsktrans tar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { say "bench: $tool is missing"; exit 1; }
done

if [ -n "${BENCH_FLOPEX:-}" ]; then
  flopex=$(cd "$(dirname "$BENCH_FLOPEX")" && pwd)/$(basename "$BENCH_FLOPEX")
  say "bench: timing the given $flopex"
else
  say "bench: building flopex (Release) in $build"
  # No FLOPEX_TESTS: the benchmark needs the program only. Warnings are not
  # made errors here: the benchmark measures, it does not police the build.
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFLOPEX_TESTS=OFF &&
         cmake --build "$build" --target flopex -j2; } >"$build/flopex-build.log" 2>&1; then
    say "bench: the build failed, see $build/flopex-build.log"
    exit 1
  fi
  flopex=$build/flopex
fi
[ -x "$flopex" ] || { say "bench: no flopex in $build"; exit 1; }

# --- Diskettes ---------------------------------------------------------------

mkdir -p "$work"
cd "$work"
# The diskettes are built again whenever their recipe changed.
stamp=$(cksum <"$here/make_images.py")
if [ "${BENCH_REBUILD_IMAGES:-0}" = 1 ] || [ "$(cat images.stamp 2>/dev/null)" != "$stamp" ]; then
  say "bench: building the diskettes in $work"
  rm -f images.stamp
  python3 "$here/make_images.py" "$work"
  printf '%s\n' "$stamp" >images.stamp
fi
dsktrans -itype raw -otype copyqm full.img full.cqm >/dev/null 2>&1
[ -s full.cqm ] || { say "bench: dsktrans wrote no COPYQM image"; exit 1; }

# HD-COPY through the test-side writer, when that writer is there.
hdcopy=""
writer=$root/tests/support/compressed_writers.cc
if [ -f "$writer" ]; then
  if g++ -std=c++20 -O2 -I"$root" "$here/make_hdcopy.cc" "$writer" -o "$build/make_hdcopy" 2>"$build/make_hdcopy.log" &&
     "$build/make_hdcopy" full.img fullhd.img; then
    hdcopy=fullhd.img
  else
    say "bench: the HD-COPY writer did not build or run (see $build/make_hdcopy.log); HD-COPY skipped"
  fi
else
  say "bench: tests/support/compressed_writers.cc is not there yet; HD-COPY skipped"
fi

# TeleDisk (LZHUF) and ImageDisk files of the 360K diskette, through the
# test-side writers.
containers=""
writer=$root/tests/support/container_writers.cc
if [ -f "$writer" ]; then
  if g++ -std=c++20 -O2 -I"$root" "$here/make_containers.cc" "$writer" "$root/formats/lzhuf_model.cc" \
       -o "$build/make_containers" 2>"$build/make_containers.log" &&
     "$build/make_containers" s360.img s360.td0 s360.imd; then
    containers=yes
  else
    say "bench: the container writers did not build or run (see $build/make_containers.log); TeleDisk skipped"
  fi
fi

# --- Same work ---------------------------------------------------------------

# A time means something only for a correct tree: every flopex command is
# checked once against what mcopy extracts from the raw image (names,
# contents, sizes and dates; DISKVOL.TXT is flopex's own).
listing() { (cd "$1" && find . -type f ! -name DISKVOL.TXT -printf '%P %s %T@\n' | LC_ALL=C sort); }
check_tree() {  # label, raw image, flopex arguments...
  label=$1 raw=$2
  shift 2
  rm -rf OUT REF && mkdir REF
  mcopy -s -m -n -i "$raw" '::/*' REF
  "$flopex" "$@" >/dev/null
  if ! diff -r -x DISKVOL.TXT OUT REF >/dev/null || [ "$(listing OUT)" != "$(listing REF)" ]; then
    say "bench: flopex $label does not write what mcopy extracts"
    exit 1
  fi
  rm -rf OUT REF
}
check_tree full full.img full.img OUT
check_tree tiny tiny.img tiny.img OUT
check_tree copyqm full.img full.cqm OUT
[ -z "$hdcopy" ] || check_tree hdcopy full.img "$hdcopy" OUT
check_tree 720K s720.img s720.img OUT
if [ -n "$containers" ]; then
  check_tree teledisk s360.img s360.td0 OUT
  check_tree imagedisk s360.img s360.imd OUT
fi
LC_ALL=C.UTF-8 check_tree "long names /W" fulllfn.img fulllfn.img OUT /W
check_tree 2.88M s2880.img s2880.img OUT
rm -rf OUT REF && mkdir REF
for f in pat40/*.IMG; do b=${f##*/}; b=${b%.IMG}; mkdir REF/$b && mcopy -s -m -n -i $f '::/*' REF/$b; done
"$flopex" 'pat40/*.IMG' OUT /M >/dev/null
if ! diff -r -x DISKVOL.TXT OUT REF >/dev/null || [ "$(listing OUT)" != "$(listing REF)" ]; then
  say "bench: flopex /M does not write what mcopy extracts"
  exit 1
fi
rm -rf OUT REF
# /R must give back the raw diskette, byte for byte.
for image in full.cqm $hdcopy; do
  rm -f RAW.TMP
  "$flopex" "$image" RAW.TMP /R >/dev/null
  cmp -s RAW.TMP full.img || { say "bench: flopex $image /R is not full.img"; exit 1; }
done
if [ -n "$containers" ]; then
  for image in s360.td0 s360.imd; do
    rm -f RAW.TMP
    "$flopex" "$image" RAW.TMP /R >/dev/null
    cmp -s RAW.TMP s360.img || { say "bench: flopex $image /R is not s360.img"; exit 1; }
  done
  rm -f RAW.TMP
  dsktrans -itype tele -otype raw s360.td0 RAW.TMP >/dev/null 2>&1
  cmp -s RAW.TMP s360.img || { say "bench: dsktrans does not read s360.td0 as s360.img"; exit 1; }
fi
rm -f RAW.TMP

# --- Timing ------------------------------------------------------------------

results=$work/results
rm -rf "$results"
mkdir -p "$results"
: >"$results/rss.tsv"
# flopex upper-cases its arguments, so every command writes into OUT.
prepare='rm -rf OUT RAW.TMP; mkdir OUT'

# A group is a name followed by "label<TAB>command" lines on standard input.
time_group() {
  group=$1
  list=$results/$group.commands
  cat >"$list"
  count=$(wc -l <"$list")
  r=0
  while [ "$r" -lt "$rounds" ]; do
    set --
    i=0
    while [ "$i" -lt "$count" ]; do
      line=$(( (i + r) % count + 1 ))
      label=$(sed -n "${line}p" "$list" | cut -f1)
      cmd=$(sed -n "${line}p" "$list" | cut -f2-)
      set -- "$@" -n "$label" "$cmd"
      i=$((i + 1))
    done
    say "bench: $group, round $((r + 1)) of $rounds"
    # hyperfine's advice on outliers goes to the log; a failing command stops the run.
    if ! hyperfine --style none --warmup "$warmup" --runs "$runs" --prepare "$prepare" \
      --export-json "$results/$group.r$r.json" "$@" >"$results/$group.r$r.log" 2>&1; then
      cat "$results/$group.r$r.log" >&2
      exit 1
    fi
    r=$((r + 1))
  done
  # Peak RSS: the median of three runs of each command. A command without
  # quotes, redirections or other shell syntax runs straight under time:
  # through "sh -c" the figure would be the shell's own peak wherever the
  # shell needs more than the program (as it does beside flopex).
  while IFS="$(printf '\t')" read -r label cmd; do
    peaks=""
    for _ in 1 2 3; do
      sh -c "$prepare"
      case $cmd in
        *[\'\"\|\&\;\<\>\(\)\$\`\*\?\[\\]*) set -- sh -c "$cmd" ;;
        *) set -f; set -- $cmd; set +f ;;
      esac
      /usr/bin/time -f %M -o "$results/rss.one" "$@" >/dev/null 2>&1 || true
      peaks="$peaks $(tail -n 1 "$results/rss.one")"
    done
    median=$(printf '%s\n' $peaks | sort -n | sed -n 2p)
    printf '%s\t%s\t%s\n' "$group" "$label" "$median" >>"$results/rss.tsv"
  done <"$list"
  sh -c "$prepare"
}

mcopy_cmd() { printf "mcopy -s -m -n -i %s '::/*' OUT" "$1"; }
tab=$(printf '\t')

time_group full <<EOF
flopex${tab}$flopex full.img OUT
mcopy${tab}$(mcopy_cmd full.img)
7z${tab}7z x -y -oOUT full.img
tar${tab}tar -xf full.tar -C OUT
EOF

time_group tiny <<EOF
flopex${tab}$flopex tiny.img OUT
mcopy${tab}$(mcopy_cmd tiny.img)
7z${tab}7z x -y -oOUT tiny.img
tar${tab}tar -xf tiny.tar -C OUT
EOF

{
  printf 'flopex raw%s%s full.img OUT\n' "$tab" "$flopex"
  printf 'flopex copyqm%s%s full.cqm OUT\n' "$tab" "$flopex"
  [ -n "$hdcopy" ] && printf 'flopex hdcopy%s%s %s OUT\n' "$tab" "$flopex" "$hdcopy"
  printf 'dsktrans+mcopy%sdsktrans -itype copyqm -otype raw full.cqm RAW.TMP >/dev/null 2>&1 && %s\n' \
    "$tab" "$(mcopy_cmd RAW.TMP)"
} | time_group copier

# Conversion to a plain image against copying one and against dsktrans;
# the expansions beside them for peak memory.
{
  printf 'cp raw%scp full.img RAW.TMP\n' "$tab"
  printf 'flopex /R copyqm%s%s full.cqm RAW.TMP /R\n' "$tab" "$flopex"
  [ -n "$hdcopy" ] && printf 'flopex /R hdcopy%s%s %s RAW.TMP /R\n' "$tab" "$flopex" "$hdcopy"
  printf 'dsktrans copyqm%sdsktrans -itype copyqm -otype raw full.cqm RAW.TMP >/dev/null 2>&1\n' "$tab"
  printf 'expand copyqm%s%s full.cqm OUT\n' "$tab" "$flopex"
  [ -n "$hdcopy" ] && printf 'expand hdcopy%s%s %s OUT\n' "$tab" "$flopex" "$hdcopy"
} | time_group convert

# An advanced 360K TeleDisk image against libdsk's conversion followed by
# mcopy, and against the raw diskette.
if [ -n "$containers" ]; then
  time_group containers <<EOF
flopex td0${tab}$flopex s360.td0 OUT
flopex imd${tab}$flopex s360.imd OUT
flopex raw 360K${tab}$flopex s360.img OUT
dsktrans+mcopy${tab}dsktrans -itype tele -otype raw s360.td0 RAW.TMP >/dev/null 2>&1 && $(mcopy_cmd RAW.TMP)
EOF
fi

loop='for f in pat40/*.IMG; do b=${f##*/}; b=${b%.IMG}; mkdir OUT/$b && mcopy -s -m -n -i $f "::/*" OUT/$b || exit 1; done'
time_group pattern <<EOF
flopex /M${tab}$flopex 'pat40/*.IMG' OUT /M
mcopy loop${tab}$loop
EOF

# The same diskette with and without /W: what the long names cost.
time_group longnames <<EOF
flopex /W${tab}$flopex fulllfn.img OUT /W
flopex 8.3${tab}$flopex fulllfn.img OUT
EOF

time_group size <<EOF
flopex 720K${tab}$flopex s720.img OUT
flopex 1.44M${tab}$flopex full.img OUT
flopex 2.88M${tab}$flopex s2880.img OUT
EOF

time_group count <<EOF
flopex 10 images${tab}$flopex 'pat10/*.IMG' OUT /M
flopex 20 images${tab}$flopex 'pat20/*.IMG' OUT /M
flopex 40 images${tab}$flopex 'pat40/*.IMG' OUT /M
EOF

# --- Report ------------------------------------------------------------------

{
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "kernel: $(uname -r); output file system: $(stat -f -c %T "$work")"
  echo "flopex: $flopex, $(ls -l "$flopex" | awk '{print $5}') bytes, $(ldd "$flopex" 2>/dev/null | grep -c '=>') shared libraries"
  echo "tools: $(hyperfine --version); $(mcopy --version | head -n 1); $(7z i 2>/dev/null | sed -n 's/^\(7-Zip.*[0-9][0-9]*\.[0-9][0-9]*\) :.*/\1/p' | head -n 1)"
  echo "runs: $rounds rounds x $runs runs per command (warm-up $warmup per round)"
} >"$results/machine.txt"
python3 "$here/summarize.py" "$results"
