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
    {1, "DUP(.IMG) file", "DUP 3.0", 10, dupFormat},
    {2, "DISKDUPE(.DDI) file", "DISKDUPE", 8, diskdupeFormat},
    {3, "HD-COPY(.IMG) file", "HD-COPY 1.7x", 12, hdCopyFormat},
    {4, "QCOPY(.BUF) file", "QCOPY Pro", 13, qcopyFormat},
    {5, "COPYQM(.IMG) file", "COPYQM", 4, copyqmFormat},
    {6, "HDA-COPY(.IMG) file", "HD-COPY 1.7\xE0", 11, hdCopyAlphaFormat},
    {7, "Disk Image file", "Disk Image", 6, diskImageFormat},
    {8, "DEC DISKIMAG file", "DEC DISKIMAG", 9, decDiskimagFormat},
    {9, "DSK DISK CLONER file", "DISK CLONER", 7, diskClonerFormat},
    {10, "Sab Diskette 2.6 file", "Sab Diskette", 14, sabDisketteFormat},
    {11, "DEC DUPDISK 1.6 file", "DEC DUPDISK", 5, decDupdiskFormat},
    {12, "PCSS COPYEZ 2.2 file", "PCSS COPYEZ", 3, pcssCopyezFormat},
    {13, "SWDI 3.3 file", "SWDI 3.3", 15, swdiFormat},
    {14, "Flopex AutoSearch file", "", 16, autoSearchFormat},
    {kHeadSizeFormat, "Select Head-Image file", "", 0, selectHeadFormat},
    {16, "TeleDisk(.TD0) file", "TeleDisk", 1, teleDiskFormat},
    {17, "ImageDisk(.IMD) file", "ImageDisk", 2, imageDiskFormat},
};

}  // namespace

std::span<const FormatRow> formatTable() { return kFormats; }

}  // namespace flopex
