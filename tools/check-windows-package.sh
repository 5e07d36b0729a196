#!/bin/sh
# Checks the text files in the Windows zip byte for byte: each one is its
# source in UTF-8 with a byte-order mark in front and CR LF for every line
# end, so that Notepad and WordPad show the Chinese part of FLOPEX.DOC.
#   tools/check-windows-package.sh build-win/flopex-1.5-win64.zip
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 flopex-<version>-win64.zip" >&2; exit 2; }
python3 - "$1" "$root" <<'PYTHON'
import sys
import zipfile

zip_path, root = sys.argv[1], sys.argv[2]
sources = {
    "FLOPEX.DOC": "docs/FLOPEX.DOC",
    "README.TXT": "docs/README-WINDOWS.TXT",
    "LICENSE.TXT": "LICENSE",
}
bom = b"\xef\xbb\xbf"
faults = []
with zipfile.ZipFile(zip_path) as archive:
    names = set(archive.namelist())
    for wanted in ["flopex.exe", *sources]:
        if wanted not in names:
            faults.append(f"{wanted} is not in the zip")
    for name, source in sources.items():
        if name not in names:
            continue
        data = archive.read(name)
        with open(f"{root}/{source}", "rb") as f:
            original = f.read()
        if not data.startswith(bom):
            faults.append(f"{name} does not begin with the UTF-8 byte-order mark")
        body = data[len(bom):] if data.startswith(bom) else data
        if body.startswith(bom):
            faults.append(f"{name} has two byte-order marks")
        bare_lf = body.replace(b"\r\n", b"").count(b"\n")
        bare_cr = body.replace(b"\r\n", b"").count(b"\r")
        if bare_lf or bare_cr:
            faults.append(f"{name}: {bare_lf} line ends without CR, {bare_cr} CR without LF")
        try:
            body.decode("utf-8")
        except UnicodeDecodeError as error:
            faults.append(f"{name} is not UTF-8: {error}")
        if body.replace(b"\r\n", b"\n") != original.replace(b"\r\n", b"\n"):
            faults.append(f"{name} does not hold the text of {source}")
        if b"\n" not in body:
            faults.append(f"{name} holds no line")
for fault in faults:
    print(f"check-windows-package: {fault}", file=sys.stderr)
if faults:
    sys.exit(1)
print(f"{zip_path}: FLOPEX.DOC, README.TXT and LICENSE.TXT are UTF-8 with a byte-order mark and CR LF")
PYTHON
