#include "formats/format_table.h"

#include "formats/boot_sector_search.h"
#include "formats/container_formats.h"
#include "formats/copyqm_format.h"
#include "formats/diskdupe_format.h"
#include "formats/dup_format.h"
#include "formats/hdcopy_format.h"
#include "formats/header_offset_formats.h"
#include "formats/qcopy_format.h"

namespace flopex {

namespace {

// The probe rank is the order in which recognition asks. TeleDisk and
// ImageDisk come first: their signatures are exact (a header CRC, a comment
// ended by 1Ah), so no weaker probe may take their files. The boot-sector
// search, which takes any file holding EBh ?? 90h, is asked last, and code
// 15 is chosen by /L only. "\xE0" is "α" in code page 437.
constexpr FormatRow kFormats[] = {
    {1, "DUP(.IMG) file", "DUP 3.0", 10, makeDupReader},
    {2, "DISKDUPE(.DDI) file", "DISKDUPE", 8, makeDiskdupeReader},
    {3, "HD-COPY(.IMG) file", "HD-COPY 1.7x", 12, makeHdCopyReader},
    {4, "QCOPY(.BUF) file", "QCOPY Pro", 13, makeQcopyReader},
    {5, "COPYQM(.IMG) file", "COPYQM", 4, makeCopyqmReader},
    {6, "HDA-COPY(.IMG) file", "HD-COPY 1.7\xE0", 11, makeHdCopyAlphaReader},
    {7, "Disk Image file", "Disk Image", 6, makeDiskImageReader},
    {8, "DEC DISKIMAG file", "DEC DISKIMAG", 9, makeDecDiskimagReader},
    {9, "DSK DISK CLONER file", "DISK CLONER", 7, makeDiskClonerReader},
    {10, "Sab Diskette 2.6 file", "Sab Diskette", 14, makeSabDisketteReader},
    {11, "DEC DUPDISK 1.6 file", "DEC DUPDISK", 5, makeDecDupdiskReader},
    {12, "PCSS COPYEZ 2.2 file", "PCSS COPYEZ", 3, makePcssCopyezReader},
    {13, "SWDI 3.3 file", "SWDI 3.3", 15, makeSwdiReader},
    {14, "Flopex AutoSearch file", "", 16, makeAutoSearchReader},
    {kHeadSizeFormat, "Select Head-Image file", "", 0, makeSelectHeadReader},
    {16, "TeleDisk(.TD0) file", "TeleDisk", 1, makeTeleDiskReader},
    {17, "ImageDisk(.IMD) file", "ImageDisk", 2, makeImageDiskReader},
};

}  // namespace

std::span<const FormatRow> formatTable() { return kFormats; }

}  // namespace flopex
