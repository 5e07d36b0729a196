/*
 * Builds a table of writers that each turn the bytes of a raw diskette into one container, paired
 * with the options needed to open it. The plain formats put a fixed header before the untouched
 * raw bytes; the others call the shared writers with one set of options. No container is written
 * until a caller runs an entry's write, so one table serves many diskettes.
 */
#include "tests/support/every_container.h"

#include <algorithm>

#include "tests/support/reordered_writers.h"

namespace flopex::testing {

namespace {

Bytes withHeader(Bytes header, const Bytes& raw) {
  header.insert(header.end(), raw.begin(), raw.end());
  return header;
}

// Blanks fill whatever start leaves over. start must not be longer than size, since the copy
// checks no bound.
Bytes textHeader(size_t size, const std::string& start) {
  Bytes header(size, 0x20);
  std::copy(start.begin(), start.end(), header.begin());
  return header;
}

DupOptions dupWith(bool DupOptions::*flag) {
  DupOptions options;
  options.*flag = true;
  return options;
}

DiskdupeOptions diskdupeWideSlots() {
  DiskdupeOptions options;
  options.wideSlots = true;
  return options;
}

}  // namespace

std::vector<Container> everyContainer() {
  auto headerFormat = [](Bytes header) {
    // The header is captured by value because the returned writer outlives this call.
    return [header](const Bytes& raw) { return withHeader(header, raw); };
  };
  // The length 41 is given because the text holds a zero byte, at which a plain literal would end.
  // With 22 blanks and a last zero it fills the first 64 bytes; blanks fill the rest.
  Bytes diskimag =
      textHeader(512, std::string("Use DISKIMAG <file> <d:> to make floppy\x1A\0", 41) +
                          std::string(22, ' ') + std::string(1, '\0'));
  Bytes dupdisk = textHeader(512, "Use DUPDISK <file> <d:> to make floppy\x1A");
  Bytes sab = textHeader(46, "SAB");
  sab[28] = 8;
  // The HD-COPY entries take the sectors per track from raw[24], so raw must be longer than 24
  // bytes. The COPYEZ text is split after its first byte because C is a hex digit and would be
  // read as part of the escape. The /L12C option repeats its header's length, 0x12C or 300 bytes.
  return {
      {"Disk Image", headerFormat({}), {}},
      {"DEC DISKIMAG", headerFormat(diskimag), {}},
      {"DISK CLONER", headerFormat(textHeader(72, "DISKH")), {}},
      {"Sab Diskette", headerFormat(sab), {}},
      {"DEC DUPDISK", headerFormat(dupdisk), {}},
      {"PCSS COPYEZ",
       headerFormat(textHeader(1024,
                               "\x1A"
                               "COPYEZ 2.2")),
       {}},
      {"SWDI", headerFormat({3}), {}},
      {"searched", headerFormat(Bytes(301, 0x11)), {}},
      {"head size", headerFormat(Bytes(0x12C, 0xEB)), {"/L12C"}},
      {"DUP", [](const Bytes& raw) { return writeDupImage(raw); }, {}},
      {"DUP filled cylinders left out",
       [](const Bytes& raw) {
         return writeDupImage(raw, dupWith(&DupOptions::leaveOutFilledCylinders));
       },
       {}},
      {"DUP wide 1.2M",
       [](const Bytes& raw) { return writeDupImage(raw, dupWith(&DupOptions::wideTrackLayout)); },
       {},
       true},
      {"DISKDUPE", [](const Bytes& raw) { return writeDiskdupeImage(raw); }, {}},
      {"DISKDUPE tracks left out, slots out of order",
       [](const Bytes& raw) {
         DiskdupeOptions options;
         options.leaveOutFilledTracks = true;
         options.slotsOutOfTrackOrder = true;
         return writeDiskdupeImage(raw, options);
       },
       {}},
      {"DISKDUPE wide 1.2M slots",
       [](const Bytes& raw) { return writeDiskdupeImage(raw, diskdupeWideSlots()); },
       {},
       true},
      {"QCOPY", [](const Bytes& raw) { return writeQcopyImage(raw); }, {}},
      {"QCOPY cylinders left out",
       [](const Bytes& raw) { return writeQcopyImage(raw, QcopyOptions{true}); },
       {}},
      {"HD-COPY 1.7x",
       [](const Bytes& raw) { return writeHdCopy(raw, HdCopyVersion::V17x, raw[24]); },
       {}},
      {"HD-COPY 1.7x mark 2",
       [](const Bytes& raw) { return writeHdCopy(raw, HdCopyVersion::V17x, raw[24], 2); },
       {}},
      {"HD-COPY 1.7alpha",
       [](const Bytes& raw) { return writeHdCopy(raw, HdCopyVersion::V17Alpha, raw[24]); },
       {}},
      {"COPYQM stream", [](const Bytes& raw) { return writeCopyqm(raw); }, {}},
      {"COPYQM per side with comment",
       [](const Bytes& raw) {
         return writeCopyqm(raw, {CopyqmLayout::PerSide, "a comment", -1});
       },
       {}},
  };
}

}  // namespace flopex::testing
