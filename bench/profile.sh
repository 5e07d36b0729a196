#!/bin/sh
# Where flopex's time goes on the benchmark diskettes: host calls per file
# (strace -c), user-space instructions by function (callgrind) and, where
# the machine has a usable PMU or software clock, a perf profile.
#
#   bench/profile.sh [FLOPEX] [WORK]
#
# FLOPEX defaults to bench/build/flopex, WORK to bench/build/bench-work (the
# diskettes bench/run.sh built). Reports go to WORK/profile/.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
flopex=${1:-$here/build/flopex}
work=${2:-$here/build/bench-work}
flopex=$(cd "$(dirname "$flopex")" && pwd)/$(basename "$flopex")
cd "$work"
[ -f full.img ] || { echo "profile: no diskettes in $work (run bench/run.sh first)" >&2; exit 1; }
out=$work/profile
mkdir -p "$out"

# Files written by a run: every regular file of OUT but DISKVOL.TXT.
files_in() { find OUT -type f ! -name DISKVOL.TXT | wc -l; }

for case in full tiny pattern copyqm; do
  case $case in
    full) set -- full.img OUT ;;
    tiny) set -- tiny.img OUT ;;
    pattern) set -- 'pat40/*.IMG' OUT /M ;;
    copyqm) set -- full.cqm OUT ;;
  esac
  rm -rf OUT
  strace -f -c -o "$out/$case.strace" "$flopex" "$@" >/dev/null
  files=$(files_in)
  calls=$(awk '$NF == "total" {print $(NF-2)}' "$out/$case.strace")
  printf '%-8s %6d files %8d host calls  %6.1f per file\n' "$case" "$files" "$calls" \
    "$(echo "$calls $files" | awk '{print $1 / $2}')"
  if command -v valgrind >/dev/null 2>&1 && [ "$case" != pattern ]; then
    rm -rf OUT
    valgrind --tool=callgrind --callgrind-out-file="$out/$case.callgrind" "$flopex" "$@" \
      >/dev/null 2>"$out/$case.valgrind.log"
    callgrind_annotate "$out/$case.callgrind" 2>/dev/null | sed -n '/^Ir/,$p' | head -40 \
      >"$out/$case.callgrind.txt"
  fi
  if perf stat -e task-clock true >/dev/null 2>&1; then
    rm -rf OUT
    rm -f "$out/$case.perf" "$out/$case.perf.old"
    perf record -q -F 10000 -e cpu-clock -o "$out/$case.perf" "$flopex" "$@" >/dev/null 2>&1 || true
    perf report -i "$out/$case.perf" --no-children --sort dso,sym --stdio 2>/dev/null |
      grep -E '^ +[0-9.]+%' | head -40 >"$out/$case.perf.txt" || true
  fi
done
rm -rf OUT
echo "profile: reports in $out"
