#!/usr/bin/env python3
"""A/B timing with every run interleaved: each iteration runs every command
once, in a fresh random order, after emptying OUT. On a shared, noisy
machine this keeps drifts out of the comparison better than rounds do.

    interleave.py ITERATIONS 'LABEL=COMMAND' ...

Run it in the diskette directory (bench/build/bench-work). Commands are
split on blanks and run without a shell; the first command is the
reference of the ratios. Prints the median wall time of each.
"""

import os
import random
import shutil
import statistics
import sys
import time


def main():
    iterations = int(sys.argv[1])
    commands = []
    for entry in sys.argv[2:]:
        label, _, command = entry.partition("=")
        commands.append((label, command.split()))
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    times = {label: [] for label, _ in commands}
    for i in range(iterations + 2):  # the first two are warm-up
        order = list(commands)
        random.shuffle(order)
        for label, argv in order:
            shutil.rmtree("OUT", ignore_errors=True)
            os.mkdir("OUT")
            start = time.perf_counter()
            pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
            os.waitpid(pid, 0)
            if i >= 2:
                times[label].append(time.perf_counter() - start)
    shutil.rmtree("OUT", ignore_errors=True)
    reference = statistics.median(times[commands[0][0]])
    for label, _ in commands:
        median = statistics.median(times[label])
        print("  %-24s %9.2f ms  %5.2f x %s" % (label, median * 1000, median / reference,
                                                commands[0][0]))


if __name__ == "__main__":
    main()
