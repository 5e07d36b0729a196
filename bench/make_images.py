#!/usr/bin/env python3
"""Builds the benchmark diskettes with the host's own tools.

Every image is a raw FAT12 diskette made by mkfs.fat and filled by mcopy
from a staging tree that this script writes: deterministic names, sizes,
contents, dates and a few read-only, hidden and system files, so that the
run measures the same work every time and exercises every date and
attribute rule on the way.

    make_images.py OUTDIR

writes into OUTDIR:
    full.img          1.44M, ~300 files in a few directories, ~92% full
    fulllfn.img       the same tree under long names, as Windows writes them
    tiny.img          1.44M, 4 directories of 650 tiny files each
    full.tar          the tree mcopy extracts from full.img (tar floor)
    tiny.tar          the same for tiny.img
    pat40/D01.IMG..   40 distinct 1.44M images like full.img
    pat10/, pat20/    the first 10 and 20 of them (hard links)
    s360.img, s720.img, s2880.img  360K, 720K and 2.88M images filled like full.img
"""

import os
import random
import shutil
import subprocess
import sys
import tarfile
import time

# capacity (K): media byte, sectors per track, sectors per cluster, root entries
GEOMETRY = {
    360: (0xFD, 9, 2, 112),
    720: (0xF9, 9, 2, 112),
    1440: (0xF0, 18, 1, 224),
    2880: (0xF0, 36, 2, 240),
}

MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")

WORDS = (b"DISK COPY FILE SECTOR TRACK CLUSTER DRIVE FORMAT BOOT README SETUP "
         b"INSTALL CONFIG SYSTEM DRIVER PRINTER MEMORY EXPANDED EXTENDED THE OF "
         b"AND TO IN IS FOR WITH ON BY THIS THAT FROM OR AS BE AT ARE").split()


# mcopy writes long-name entries (UTF-8 host names) unless told not to.
VFAT_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def run(argv, env=MTOOLS_ENV, **kw):
    subprocess.run(argv, check=True, env=env, stdout=subprocess.DEVNULL, **kw)


def long_names(dirs, files):
    """The same tree with names that need long-name entries: mixed case,
    blanks, several dots, lengths across fragment boundaries."""
    def rename(path):
        return "/".join("%s Folder.%s" % (p.title(), p.lower()) for p in path.split("/")) if path else ""
    out = []
    for k, (place, name, size) in enumerate(files):
        base, _, ext = name.partition(".")
        long = "Document %s of the %s set%s" % (base.lower(), "x" * (k % 30), "." + ext.lower() if ext else "")
        out.append((rename(place), long, size))
    return [rename(d) for d in dirs], out


def contents(rng, size):
    """Text, zero-rich binary or noise: what diskettes held, and what the
    compressed formats meet."""
    kind = rng.random()
    if kind < 0.45:
        out = bytearray()
        while len(out) < size:
            line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12)))
            out += line + b"\r\n"
        return bytes(out[:size])
    if kind < 0.75:
        out = bytearray()
        while len(out) < size:
            if rng.random() < 0.4:
                out += bytes(rng.randint(16, 600))
            else:
                out += rng.randbytes(rng.randint(16, 400))
        return bytes(out[:size])
    return rng.randbytes(size)


def dos_time(rng):
    """A local time from 1990 to 2004 with even seconds (what DOS keeps)."""
    t = time.mktime((rng.randint(1990, 2004), rng.randint(1, 12), rng.randint(1, 28),
                     rng.randint(0, 23), rng.randint(0, 59), rng.randrange(0, 60, 2),
                     0, 0, -1))
    return t


def clusters(size, cluster_bytes):
    return (size + cluster_bytes - 1) // cluster_bytes


def plan_tree(rng, kilobytes, file_count):
    """Directories and files of a diskette of that capacity, ~92% full."""
    media, spt, spc, root_entries = GEOMETRY[kilobytes]
    cluster_bytes = spc * 512
    sectors = kilobytes * 2
    fat_sectors = {360: 2, 720: 3, 1440: 9, 2880: 9}[kilobytes]
    data_clusters = (sectors - 1 - 2 * fat_sectors - root_entries // 16) // spc

    top = max(3, file_count // 70)
    dirs = []
    for i in range(top):
        name = "DIR%02d" % (i + 1)
        dirs.append(name)
        if i % 2 == 0:
            dirs.append(name + "/SUB%d" % (i + 1))
    root_files = min(file_count // 10, root_entries - len(dirs) - 4)
    places = [""] * root_files
    for k in range(file_count - root_files):
        places.append(dirs[k % len(dirs)])

    raw_sizes = [int(rng.lognormvariate(7.8, 1.4)) + 1 for _ in places]
    # A few large files, so the 61440-byte output path is exercised.
    for k in range(0, len(raw_sizes), 60):
        raw_sizes[k] = rng.randint(70000, 130000)
    per_dir = {}
    for p in places:
        per_dir[p] = per_dir.get(p, 0) + 1
    dir_clusters = sum(clusters((per_dir.get(d, 0) + 4) * 32, cluster_bytes) for d in dirs)
    budget = int(data_clusters * 0.92) - dir_clusters
    scale = 1.0
    while sum(clusters(max(1, int(s * scale)), cluster_bytes) for s in raw_sizes) > budget:
        scale *= 0.97
    files = []
    counters = {}
    for place, size in zip(places, raw_sizes):
        counters[place] = counters.get(place, 0) + 1
        ext = rng.choice(["TXT", "DOC", "EXE", "COM", "DAT", "BIN", "SYS", ""])
        name = "F%05d" % counters[place] + ("." + ext if ext else "")
        files.append((place, name, max(1, int(size * scale))))
    return dirs, files


def tiny_tree(rng):
    dirs = ["D1", "D2", "D3", "D4"]
    files = []
    for d in dirs:
        for k in range(650):
            files.append((d, "T%05d.TXT" % (k + 1), rng.randint(1, 400)))
    return dirs, files


def build_image(path, kilobytes, dirs, files, rng, scratch, label="BENCH", env=MTOOLS_ENV):
    media, spt, spc, root_entries = GEOMETRY[kilobytes]
    if os.path.exists(path):
        os.unlink(path)
    run(["mkfs.fat", "-C", "-a", "-F", "12", "-f", "2", "-S", "512", "-R", "1", "-h", "0",
         "-M", "0x%02X" % media, "-g", "2/%d" % spt, "-s", str(spc), "-r", str(root_entries),
         "--invariant", "-n", label, path, str(kilobytes)])
    stage = os.path.join(scratch, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    for d in dirs:
        os.makedirs(os.path.join(stage, d), exist_ok=True)
    attributes = {"+r": [], "+h": [], "+s": []}
    for place, name, size in files:
        host = os.path.join(stage, place, name)
        with open(host, "wb") as f:
            f.write(contents(rng, size))
        t = dos_time(rng)
        os.utime(host, (t, t))
        roll = rng.random()
        dos = "::/" + (place + "/" if place else "") + name
        if roll < 0.03:
            attributes["+r"].append(dos)
        elif roll < 0.05:
            attributes["+h"].append(dos)
        elif roll < 0.06:
            attributes["+s"].append(dos)
    top = sorted(os.listdir(stage))
    run(["mcopy", "-s", "-m", "-i", path] + [os.path.join(stage, n) for n in top] + ["::/"], env=env)
    for flag, names in attributes.items():
        if names:
            run(["mattrib", "-i", path, flag] + names, env=env)
    shutil.rmtree(stage)


def extract_tar(image, tar_path, scratch):
    """The tree mcopy extracts, as a tar: the floor of writing that tree."""
    out = os.path.join(scratch, "extract")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run(["mcopy", "-s", "-m", "-n", "-i", image, "::/*", out])
    with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name in sorted(os.listdir(out)):
            tar.add(os.path.join(out, name), arcname=name)
    shutil.rmtree(out)


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    scratch = os.path.join(out, "scratch")
    os.makedirs(scratch, exist_ok=True)

    rng = random.Random(1440)
    dirs, files = plan_tree(rng, 1440, 300)
    build_image(os.path.join(out, "full.img"), 1440, dirs, files, rng, scratch)
    extract_tar(os.path.join(out, "full.img"), os.path.join(out, "full.tar"), scratch)
    rng = random.Random(1440)
    dirs, files = long_names(*plan_tree(rng, 1440, 300))
    build_image(os.path.join(out, "fulllfn.img"), 1440, dirs, files, rng, scratch, env=VFAT_ENV)

    rng = random.Random(2600)
    dirs, files = tiny_tree(rng)
    build_image(os.path.join(out, "tiny.img"), 1440, dirs, files, rng, scratch)
    extract_tar(os.path.join(out, "tiny.img"), os.path.join(out, "tiny.tar"), scratch)

    for kilobytes, count in ((360, 75), (720, 150), (2880, 600)):
        rng = random.Random(kilobytes)
        dirs, files = plan_tree(rng, kilobytes, count)
        build_image(os.path.join(out, "s%d.img" % kilobytes), kilobytes, dirs, files, rng, scratch)

    for sub in ("pat10", "pat20", "pat40"):
        shutil.rmtree(os.path.join(out, sub), ignore_errors=True)
        os.makedirs(os.path.join(out, sub))
    for i in range(1, 41):
        rng = random.Random(10000 + i)
        dirs, files = plan_tree(rng, 1440, rng.randint(270, 330))
        name = "D%02d.IMG" % i
        image = os.path.join(out, "pat40", name)
        build_image(image, 1440, dirs, files, rng, scratch, label="BENCH%02d" % i)
        if i <= 20:
            os.link(image, os.path.join(out, "pat20", name))
        if i <= 10:
            os.link(image, os.path.join(out, "pat10", name))
    shutil.rmtree(scratch)


if __name__ == "__main__":
    main()
