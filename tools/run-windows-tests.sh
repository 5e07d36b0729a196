#!/bin/sh
# Cross-builds flopex.exe with MinGW-w64 and runs the Windows tests under
# Wine: the Windows host's unit tests (a Windows test binary), then the
# end-to-end suite of the Linux test binary against flopex.exe, for every
# case that needs no terminal. One Wine prefix, made once in build-win,
# and one wineserver kept alive for the whole run; the cases run in as
# many shards as there are cores (each case has a target of its own).
set -eu
cd "$(dirname "$0")/.."
jobs=${FLOPEX_JOBS:-$(nproc 2>/dev/null || echo 2)}
tools/install-deps.sh --windows

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DFLOPEX_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$jobs"
cmake --build build-win --target package >/dev/null
# The zip's text files, byte for byte.
tools/check-windows-package.sh build-win/flopex-*-win64.zip
# The Linux test binary drives the end-to-end cases.
[ -x build/tests/flopex_tests ] || { cmake -S . -B build -DFLOPEX_WERROR=ON >/dev/null && cmake --build build -j"$jobs"; }

WINEPREFIX="$PWD/build-win/wineprefix"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wineserver -p 2>/dev/null || true  # already running for this prefix: kept
# The first program of a session starts Wine's services, which would hold
# its output open after it ends: they are started here, on /dev/null.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT

ctest --test-dir build-win --output-on-failure

# Cases that need a pseudo-terminal, a POSIX FIFO (which Wine cannot
# show), run the program directly as another user, or check what a POSIX
# locale's charset makes of the output and the names are left out.
filter='HelpScreenTest.*:ExpansionTest.*:*EndToEnd*:*SamplesTest.*:HostileImages.*:TrapsInTheTarget.*:ConversionTest.*:ConversionRaceTest.*'
filter="$filter:TrackContainerOracleTest.*:TrackContainerRunTest.*"
filter="$filter-HelpScreenTest.PausesOnATerminalAfterTheOptionLines:ExpansionTest.CtrlCAtTheQuestionInterruptsWithoutOverwriting"
filter="$filter:TrapsInTheTarget.ReadOnlyFileAnsweredYesIsRewritten:TrapsInTheTarget.FifoWhereAFileGoesIsNeverOpenedForWriting"
filter="$filter:TrapsInTheTarget.UnwritableTargetAsAnUnprivilegedUser:ConversionTest.OutputDirectoryThatCannotBeWrittenLeavesNothing"
filter="$filter:LongNamesEndToEndTest.TheOverwriteQuestionNamesTheLongName"
filter="$filter:LongNamesEndToEndTest.ChineseLocalesWriteGbkOrGb18030Names:LongNamesEndToEndTest.ListingEndsLinesWithTheLongName"
filter="$filter:ExpansionTest.ListingShowsTheNameOfA05hEntryWithItsE5h"
# A GBK locale's names and a C locale's console bytes, and a question on a terminal.
filter="$filter:TrapsInTheTarget.ChineseNameIsNeverTakenForAnother:LongNamesEndToEndTest.C1ControlsNeverReachTheConsole"
# The conversion's question on a terminal, its nanosecond times and its
# Chinese line by the POSIX locale, as above.
filter="$filter:ConversionTest.ExistingOutputIsReplacedOnlyWithConsent:ConversionTest.ResultLineInChinese"
filter="$filter:ConversionTest.OutputTakesTheImagesModificationTime"
FLOPEX_RUNNER=wine
FLOPEX_BINARY="$PWD/build-win/flopex.exe"
export FLOPEX_RUNNER FLOPEX_BINARY
logs=build-win/e2e-logs
rm -rf "$logs" && mkdir -p "$logs"
pids=""
shard=0
while [ "$shard" -lt "$jobs" ]; do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
    build/tests/flopex_tests --gtest_filter="$filter" >"$logs/shard$shard.log" 2>&1 &
  pids="$pids $!"
  shard=$((shard + 1))
done
failed=0
for pid in $pids; do wait "$pid" || failed=1; done
grep -h "^\[  PASSED  \]\|^\[  FAILED  \]\|^\[  SKIPPED \]" "$logs"/shard*.log || true
if [ "$failed" -ne 0 ]; then
  cat "$logs"/shard*.log
  exit 1
fi
