#!/usr/bin/env python3
"""Medians, ratios against the goals and peak RSS of a bench/run.sh run.

    summarize.py RESULTS_DIR

Reads the hyperfine exports GROUP.rN.json (every round of a group), pools
the run times of each command over the rounds, and rss.tsv (group, label,
peak KiB). Prints one table per group and the goals with PASS or MISS.
"""

import glob
import json
import os
import statistics
import sys


def load(results):
    times = {}
    for path in sorted(glob.glob(os.path.join(results, "*.r*.json"))):
        group = os.path.basename(path).split(".r")[0]
        with open(path) as f:
            for result in json.load(f)["results"]:
                times.setdefault(group, {}).setdefault(result["command"], []).extend(result["times"])
    rss = {}
    with open(os.path.join(results, "rss.tsv")) as f:
        for line in f:
            group, label, kib = line.rstrip("\n").split("\t")
            rss[(group, label)] = int(kib) if kib.isdigit() else None
    return times, rss


def median_ms(times, group, label):
    return statistics.median(times[group][label]) * 1000.0


def main():
    results = sys.argv[1]
    times, rss = load(results)
    machine = os.path.join(results, "machine.txt")
    if os.path.exists(machine):
        print(open(machine).read().rstrip())
    print()
    order = ["full", "tiny", "copier", "convert", "containers", "pattern", "longnames", "size", "count"]
    titles = {
        "full": "1.44M image, ~300 files",
        "tiny": "1.44M image, 2,600 tiny files",
        "copier": "copier formats of full.img",
        "convert": "conversion of full.img's containers to a plain image (/R)",
        "containers": "360K diskette as advanced TeleDisk and ImageDisk",
        "pattern": "40 images, pattern form with /M",
        "longnames": "1.44M image with long names",
        "size": "image size (flopex)",
        "count": "image count (flopex, pattern form /M)",
    }
    for group in order:
        if group not in times:
            continue
        print("%s" % titles[group])
        print("  %-16s %10s %10s %8s %10s" % ("command", "median ms", "min ms", "runs", "peak KiB"))
        for label, samples in times[group].items():
            peak = rss.get((group, label))
            print("  %-16s %10.2f %10.2f %8d %10s" % (
                label, statistics.median(samples) * 1000, min(samples) * 1000, len(samples),
                peak if peak is not None else "-"))
        print()

    goals = []

    def ratio_goal(text, group, a, b, limit):
        if group in times and a in times[group] and b in times[group]:
            ratio = median_ms(times, group, a) / median_ms(times, group, b)
            goals.append((text, "%.2f" % ratio, "<= %.2f" % limit, ratio <= limit))

    def rss_goal(text, group, a, b, limit=1.0):
        pa, pb = rss.get((group, a)), rss.get((group, b))
        if pa and pb:
            goals.append((text, "%d / %d KiB = %.2f" % (pa, pb, pa / pb), "<= %.2f" % limit,
                          pa <= limit * pb))

    ratio_goal("full 1.44M: flopex / mcopy", "full", "flopex", "mcopy", 0.9)
    ratio_goal("tiny files: flopex / mcopy", "tiny", "flopex", "mcopy", 0.9)
    ratio_goal("HD-COPY: flopex / flopex raw", "copier", "flopex hdcopy", "flopex raw", 1.1)
    ratio_goal("COPYQM: flopex / flopex raw", "copier", "flopex copyqm", "flopex raw", 1.1)
    ratio_goal("/R HD-COPY: flopex / cp", "convert", "flopex /R hdcopy", "cp raw", 2.0)
    ratio_goal("/R COPYQM: flopex / cp", "convert", "flopex /R copyqm", "cp raw", 2.0)
    ratio_goal("/R COPYQM: flopex / dsktrans", "convert", "flopex /R copyqm", "dsktrans copyqm", 0.2)
    ratio_goal("dsktrans / cp (for reference)", "convert", "dsktrans copyqm", "cp raw", float("inf"))
    ratio_goal("TeleDisk 360K: flopex / dsktrans+mcopy", "containers", "flopex td0", "dsktrans+mcopy", 0.3)
    ratio_goal("TeleDisk 360K: flopex / flopex raw", "containers", "flopex td0", "flopex raw 360K", 1.5)
    ratio_goal("ImageDisk 360K: flopex / flopex raw", "containers", "flopex imd", "flopex raw 360K", 1.5)
    ratio_goal("40 images /M: flopex / mcopy loop", "pattern", "flopex /M", "mcopy loop", 0.6)
    ratio_goal("long names: flopex /W / without", "longnames", "flopex /W", "flopex 8.3", 1.05)
    rss_goal("peak RSS full: flopex / mcopy", "full", "flopex", "mcopy")
    rss_goal("peak RSS tiny: flopex / mcopy", "tiny", "flopex", "mcopy")
    rss_goal("peak RSS /R HD-COPY: /R / expand", "convert", "flopex /R hdcopy", "expand hdcopy")
    rss_goal("peak RSS /R COPYQM: /R / expand", "convert", "flopex /R copyqm", "expand copyqm")
    rss_goal("peak RSS 40 images: flopex / mcopy", "pattern", "flopex /M", "mcopy loop")
    rss_goal("peak RSS TeleDisk: td0 / raw", "containers", "flopex td0", "flopex raw 360K", 2.0)
    rss_goal("peak RSS ImageDisk: imd / raw", "containers", "flopex imd", "flopex raw 360K", 2.0)

    # Linear: time per unit of work may fall as the work grows (fixed
    # start-up spreads out), but must not grow by more than a tenth; peak
    # memory must not grow with the number of images.
    if "size" in times:
        per_mb = [(label, median_ms(times, "size", label) / mb)
                  for label, mb in (("flopex 720K", 0.72), ("flopex 1.44M", 1.44), ("flopex 2.88M", 2.88))
                  if label in times["size"]]
        if len(per_mb) == 3:
            text = ", ".join("%s %.2f" % (l.split()[1], v) for l, v in per_mb)
            goals.append(("time linear in size (ms per MB)", text, "2.88M <= 1.10 x 720K",
                          per_mb[2][1] <= 1.10 * per_mb[0][1]))
        peaks = [rss.get(("size", l)) for l in ("flopex 720K", "flopex 2.88M")]
        if all(peaks):
            goals.append(("memory in size (KiB 720K / 2.88M)", "%d / %d" % tuple(peaks),
                          "2.88M <= 1.10 x 720K", peaks[1] <= 1.10 * peaks[0]))
    if "count" in times:
        per_image = [(n, median_ms(times, "count", "flopex %d images" % n) / n)
                     for n in (10, 20, 40) if "flopex %d images" % n in times["count"]]
        if len(per_image) == 3:
            text = ", ".join("%d: %.2f" % p for p in per_image)
            goals.append(("time linear in count (ms per image)", text, "40 <= 1.10 x 10",
                          per_image[2][1] <= 1.10 * per_image[0][1]))
        peaks = [rss.get(("count", "flopex %d images" % n)) for n in (10, 40)]
        if all(peaks):
            goals.append(("memory in count (KiB 10 / 40 images)", "%d / %d" % tuple(peaks),
                          "40 <= 1.05 x 10", peaks[1] <= 1.05 * peaks[0]))

    print("goals")
    for text, value, limit, met in goals:
        print("  %-38s %-30s %-22s %s" % (text, value, limit, "PASS" if met else "MISS"))


if __name__ == "__main__":
    main()
