// Seed inputs of the fuzz targets, from raw FAT12 diskettes that mkfs.fat
// and mtools made (make_seeds.sh): each diskette in every copier format,
// written by the test-side writers, and the hostile variants, each one
// change to a sound image.
// Usage: make_seeds RAW-DIR OUT-DIR; RAW-DIR holds raw_<KB>.img, cqm_<KB>.img
// and deep_360.img; OUT-DIR/<target>/ receives the seeds.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/compressed_writers.h"
#include "tests/support/container_writers.h"
#include "tests/support/fat_mutations.h"
#include "tests/support/reordered_writers.h"

namespace {

namespace fs = std::filesystem;
using namespace flopex::testing;
using Image = std::vector<uint8_t>;

// usedBytes measures in these sectors for all diskette sizes and doesn't ask the boot sector, so a
// damaged bytes-per-sector field cannot shift where an image is cut.
constexpr size_t kSector = 512;
constexpr uint8_t kFiller = 0xF6;

// A file that cannot be opened gives an empty image, not an exception. The callers rely on this:
// main and deletedSeeds compare the size with 1024, and main tests the deep diskette with empty().
Image readImage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One writer is passed by reference through all the seed functions. Both image overloads end in
// put, which does the writing and the counting, so the final count covers all targets.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path out) : out_(std::move(out)) {}
  // Names have to differ within one target: the stream truncates an existing file, so a second
  // seed of the same name replaces the first, although the count goes up again.
  void put(const std::string& target, const std::string& name, const Image& bytes) {
    fs::create_directories(out_ / target);
    // Binary mode keeps bytes such as 0x0A and 0x1A as they are on hosts that translate text
    // files.
    std::ofstream file(out_ / target / name, std::ios::binary);
    // An empty image writes nothing here, but opening the stream has already created the file.
    // That is how the zero-byte seed comes about.
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++count_;
  }
  // An image goes to the recognition and both walk targets.
  void image(const std::string& name, const Image& bytes) {
    // The same bytes go to three directories, so one image raises the count by three.
    put("fuzz_recognise", name, bytes);
    put("fuzz_walk", name, bytes);
    put("fuzz_deleted", name, bytes);
  }
  // Built by a writer that may refuse the geometry; a refusal is no seed.
  void image(const std::string& name, const std::function<Image()>& make) {
    try {
      // The writer runs before anything is opened, so a refusal leaves no partial file. An Image
      // argument picks the overload above; a lambda converts to std::function and lands here, and
      // its call is finished before this method returns, which is why the lambdas may capture
      // locals by reference.
      image(name, make());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "make_seeds: %s skipped: %s\n", name.c_str(), error.what());
    }
  }
  size_t count() const { return count_; }

 private:
  fs::path out_;
  size_t count_ = 0;
};

// The sectors up to the last one that is not all zero, and one cluster of
// the largest size more (the rest of a file's last cluster may be zero):
// the rest of a fresh diskette holds no cluster that a file uses.
size_t usedBytes(const Image& raw) {
  // Counts whole sectors, rounding down. An image under 512 bytes starts at 0, skips the loop, and
  // comes back at its own size through the min below.
  size_t end = raw.size() / kSector;
  // Sector end - 1 is the last one still counted. The loop stops with one sector left, so even an
  // all-zero image keeps its boot sector.
  while (end > 1 && std::all_of(raw.begin() + static_cast<std::ptrdiff_t>((end - 1) * kSector),
                                raw.begin() + static_cast<std::ptrdiff_t>(end * kSector),
                                [](uint8_t b) { return b == 0; })) {
    --end;
  }
  // Eight sectors are the spare cluster. On a 360K image of 720 sectors whose last non-zero sector
  // is number 99, end is 100 and the result is 108 * 512 = 55296 bytes. The min matters when the
  // data reaches the last sectors, where eight more would pass the end of the image.
  return std::min(raw.size(), (end + 8) * kSector);
}

// Just the tail goes, so an offset found in the whole image is also right in the cut one. The boot
// sector still counts the full diskette, so such a seed is a file shorter than its own geometry
// says.
Image truncated(const Image& raw) { return Image(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(usedBytes(raw))); }

// The unused rest as never-written sectors, which the copiers leave out.
Image unusedAsFiller(const Image& raw) {
  // The size stays that of the whole diskette, unlike with truncated, so the container writers get
  // all tracks of the geometry.
  Image out = raw;
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(usedBytes(raw)), out.end(), kFiller);
  return out;
}

// The head is taken by value: a temporary header is moved in and grown, while a named one is
// copied and can be used again by the caller.
Image concat(Image head, const Image& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The text has to fit: start may be no longer than size, as copy does not check the end of the
// header. What the text does not cover stays zero until the caller sets single bytes.
Image headerOf(size_t size, std::string_view start) {
  Image header(size, 0);
  std::copy(start.begin(), start.end(), header.begin());
  return header;
}

// The boot field has 16 bits and is narrowed to the one byte the container headers hold. The
// diskettes used here have 9 to 36 sectors per track, so nothing is lost.
uint8_t sectorsPerTrack(const Image& raw) { return static_cast<uint8_t>(bootField(raw, BootField::SectorsPerTrack)); }
uint8_t cylinders(const Image& raw) {
  // Two heads are taken for granted. A 360K diskette gives 720 / (2 * 9) = 40, a 1440K one 2880 /
  // (2 * 18) = 80.
  const uint16_t perCylinder = static_cast<uint16_t>(2 * bootField(raw, BootField::SectorsPerTrack));
  // A boot sector with zero sectors per track gives 0 cylinders instead of a division by zero.
  return static_cast<uint8_t>(perCylinder == 0 ? 0 : bootField(raw, BootField::TotalSectors) / perCylinder);
}

// Codes 7 to 14: the diskette plainly behind each copier's header.
void headerFormats(SeedWriter& seeds, const std::string& kb, const Image& raw) {
  using namespace std::string_view_literals;
  // The body behind each header is the shortened diskette, which keeps these uncompressed seeds
  // small. The geometry bytes in the headers still come from the whole one.
  const Image plain = truncated(raw);
  const uint8_t spt = sectorsPerTrack(raw);
  const uint8_t cyl = cylinders(raw);
  seeds.image("diskimage_" + kb, plain);
  // The text holds NUL bytes in its middle. The sv suffix carries the literal's full length; a
  // view made from a plain char pointer would end at the first NUL and lose the blanks behind it.
  Image diskimag = headerOf(512, "Use DISKIMAG <file> <d:> to make floppy\x1A\0                      \0"sv);
  diskimag[70] = cyl;
  diskimag[74] = spt;
  seeds.image("diskimag_" + kb, concat(diskimag, plain));
  seeds.image("cloner_" + kb, concat(headerOf(72, "DISKH"), plain));
  Image sab = headerOf(46, "SAB");
  // The type byte follows from the geometry: 9 sectors give 1 with 40 cylinders and 4 otherwise,
  // 15 sectors give 2, all else 8. main calls this for 360K and 1440K, so the seeds carry 1 and 8.
  sab[28] = spt == 9 ? (cyl == 40 ? 1 : 4) : spt == 15 ? 2 : 8;
  seeds.image("sab_" + kb, concat(sab, plain));
  Image dupdisk = headerOf(512, "Use DUPDISK <file> <d:> to make floppy\x1A"sv);
  dupdisk[70] = cyl;
  dupdisk[74] = spt;
  seeds.image("dupdisk_" + kb, concat(dupdisk, plain));
  // The literal is split because C is a hexadecimal digit: written in one piece, the escape would
  // read on into the name.
  Image copyez = headerOf(1024, "\x1A" "COPYEZ 2.2"sv);
  copyez[30] = cyl;
  copyez[34] = spt;
  seeds.image("copyez_" + kb, concat(copyez, plain));
  // The braces matter: this is one byte of value 3, whereas parentheses would make three zero
  // bytes.
  seeds.image("swdi_" + kb, concat(Image{3}, plain));
  // 300 is no multiple of the sector size, so the boot sector lies at an offset that a search in
  // steps of 512 bytes would miss.
  seeds.image("search_" + kb, concat(Image(300, 'x'), plain));
}

// Codes 1 to 6: the copiers that reorder or compress.
void copierFormats(SeedWriter& seeds, const std::string& kb, const Image& raw, const fs::path& rawDir) {
  // The writers take the filled diskette, so that their leave-out options find tracks or cylinders
  // to drop. Each call is wrapped in a lambda, so a format that refuses this capacity costs one
  // seed and not the whole run.
  const Image disk = unusedAsFiller(raw);
  const uint8_t spt = sectorsPerTrack(raw);
  seeds.image("dup_" + kb, [&] { return writeDupImage(disk, {.leaveOutFilledCylinders = true}); });
  seeds.image("ddi_" + kb, [&] { return writeDiskdupeImage(disk, {.leaveOutFilledTracks = true}); });
  seeds.image("qcopy_" + kb, [&] { return writeQcopyImage(disk, {.leaveOutFilledCylinders = true}); });
  seeds.image("hdcopy_" + kb, [&] { return writeHdCopy(disk, HdCopyVersion::V17x, spt); });
  seeds.image("hdcopya_" + kb, [&] { return writeHdCopy(disk, HdCopyVersion::V17Alpha, spt, 2); });
  seeds.image("copyqm_" + kb, [&] { return writeCopyqm(disk); });
  // The wide layouts are made from the 1200K diskette alone, and the variants of order, side
  // layout and stored cylinders below from the 720K one.
  if (kb == "1200") {
    seeds.image("dupwide_" + kb, [&] {
      return writeDupImage(disk, {.leaveOutFilledCylinders = true, .wideTrackLayout = true});
    });
    seeds.image("ddiwide_" + kb, [&] {
      return writeDiskdupeImage(disk, {.leaveOutFilledTracks = true, .wideSlots = true});
    });
  }
  if (kb == "720") {
    seeds.image("ddiorder_" + kb, [&] {
      return writeDiskdupeImage(disk, {.leaveOutFilledTracks = true, .slotsOutOfTrackOrder = true});
    });
    seeds.image("copyqmside_" + kb, [&] {
      return writeCopyqm(disk, {.layout = CopyqmLayout::PerSide, .comment = "seed comment\r\n"});
    });
    seeds.image("copyqmshort_" + kb, [&] { return writeCopyqm(disk, {.storedCylinders = 3}); });
  }
  // This file is optional. Where it is absent the capacity simply has no such seed, in contrast to
  // the raw diskettes, without which main stops.
  const fs::path dsktrans = rawDir / ("cqm_" + kb + ".img");
  if (fs::exists(dsktrans)) seeds.image("dsktrans_" + kb, readImage(dsktrans));
}

// Cut-off files: every format at its header's length, one byte more and
// one byte less, and half of it.
void cutOffFiles(SeedWriter& seeds, const Image& raw) {
  // The writers are called directly here, outside the overload that catches refusals, so the
  // diskette passed in has to be one that all of them accept.
  const Image disk = unusedAsFiller(raw);
  const uint8_t spt = sectorsPerTrack(raw);
  struct Cut {
    std::string name;
    Image file;
    // Has to agree with what the writer puts before its first data, or the cuts at plus and minus
    // one miss the boundary.
    size_t header;
  };
  const std::vector<Cut> cuts{
      {"dup", writeDupImage(disk, {.leaveOutFilledCylinders = true}), 1536},
      {"ddi", writeDiskdupeImage(disk, {.leaveOutFilledTracks = true}), 4608},
      {"qcopy", writeQcopyImage(disk, {.leaveOutFilledCylinders = true}), 86},
      {"hdcopy", writeHdCopy(disk, HdCopyVersion::V17x, spt), 184},
      {"hdcopya", writeHdCopy(disk, HdCopyVersion::V17Alpha, spt), 166},
      {"copyqm", writeCopyqm(disk), 133},
  };
  for (const Cut& cut : cuts) {
    // For the first entry this gives 1535, 1536 and 1537 bytes and half the file. The first three
    // end around the header, the last one usually within the data.
    for (const size_t length : {cut.header - 1, cut.header, cut.header + 1, cut.file.size() / 2}) {
      // A short file may not reach its header's length plus one; without this test the copy below
      // would read past its end.
      if (length > cut.file.size()) continue;
      // The length is part of the name, so if half the file happens to equal one of the header
      // lengths, the same bytes are written again under the same name.
      seeds.image("cut_" + cut.name + "_" + std::to_string(length),
                  Image(cut.file.begin(), cut.file.begin() + static_cast<std::ptrdiff_t>(length)));
    }
  }
  seeds.image("empty", Image{});
}

// Container fields at their limits, each in one sound file.
void hostileContainers(SeedWriter& seeds, const Image& raw) {
  const Image disk = unusedAsFiller(raw);
  const uint8_t spt = sectorsPerTrack(raw);
  // The file comes by value, so each patch starts from the sound container and the changes do not
  // add up.
  const auto patched = [&](const std::string& name, Image file, size_t at, std::initializer_list<uint8_t> bytes) {
    // A patch that would reach past the end is dropped without a message; patches never lengthen a
    // file.
    if (at + bytes.size() > file.size()) return;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    seeds.image(name, file);
  };
  const Image dup = writeDupImage(disk, {.leaveOutFilledCylinders = true});
  patched("dup_type0", dup, 74, {0});
  patched("dup_type5", dup, 74, {5});
  patched("dup_cyl0_far", dup, 96 + 4, {0xFF, 0xFF});
  patched("dup_cyl0_kind", dup, 96 + 2, {0xFF, 0xFF});
  const Image ddi = writeDiskdupeImage(disk, {.leaveOutFilledTracks = true});
  patched("ddi_type0", ddi, 10, {0});
  patched("ddi_type6", ddi, 10, {6});
  // Offset 107 is the second byte of the entry at 106, six bytes after the one at 100, which the
  // next patch clears.
  patched("ddi_track1_slot", ddi, 100 + 6 + 1, {0xFF});
  patched("ddi_track0_absent", ddi, 100, {0});
  const Image qcopy = writeQcopyImage(disk, {.leaveOutFilledCylinders = true});
  patched("qcopy_map2", qcopy, 0, {2});
  patched("qcopy_map_all", qcopy, 40, {1, 1, 1, 1, 1, 1, 1, 1});
  const Image hdcopy = writeHdCopy(disk, HdCopyVersion::V17x, spt);
  patched("hdcopy_lastcyl82", hdcopy, 14, {82});
  patched("hdcopy_lastcyl81", hdcopy, 14, {81});
  patched("hdcopy_spt0", hdcopy, 15, {0});
  patched("hdcopy_spt127", hdcopy, 15, {127});
  // Offset 184 is where this header ends, as in cutOffFiles, so the patch hits the first two bytes
  // behind it. Low byte first, the three values are 0, 1 and 65535.
  patched("hdcopy_len0", hdcopy, 184, {0, 0});
  patched("hdcopy_len1", hdcopy, 184, {1, 0});
  patched("hdcopy_lenmax", hdcopy, 184, {0xFF, 0xFF});
  patched("hdcopy_map_all", hdcopy, 16, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  const Image copyqm = writeCopyqm(disk);
  // Again the first two bytes behind a header, this time as a signed 16-bit count with the low
  // byte first: 0x00 0x80 is -32768, 0xFF 0x7F is 32767 and 0xFF 0xFF is -1.
  patched("copyqm_count_min", copyqm, 133, {0x00, 0x80});
  patched("copyqm_count_max", copyqm, 133, {0xFF, 0x7F});
  patched("copyqm_count_m1", copyqm, 133, {0xFF, 0xFF});
  patched("copyqm_stored82", copyqm, 90, {82});
  patched("copyqm_stored83", copyqm, 90, {83});
  patched("copyqm_cyl0", copyqm, 91, {0});
  patched("copyqm_comment_max", copyqm, 0x6F, {0xFF, 0xFF});
  patched("copyqm_spt0", copyqm, 3 + 13, {0, 0});
  patched("copyqm_spt128", copyqm, 3 + 13, {128, 0});
}

// Boot-sector fields, FAT chains, directory entries and dates of the
// 360K diskette, one change each.
void hostileFileSystems(SeedWriter& seeds, const Image& raw) {
  // Shortened once and then copied for each variant. The changes below edit bytes in place and
  // keep the length, which the padding in variant depends on.
  const Image base = truncated(raw);
  const auto variant = [&](const std::string& name, const std::function<void(Image&)>& change) {
    Image image = base;
    try {
      // A change may throw, for example when a chain has no second cluster to take with at(1). The
      // variant is then reported and left out, and the later ones still run.
      change(image);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "make_seeds: %s skipped: %s\n", name.c_str(), error.what());
      return;
    }
    seeds.image("hostile_" + name, image);
    // The same damage behind a compressing copier.
    if (name.rfind("boot_", 0) != 0) {
      try {
        // The cut image is first padded with zeros to the size of the raw diskette, as the writer
        // needs all tracks, and then its unused end becomes filler. The sectors per track come
        // from the unchanged raw image. If the writer refuses, the plain variant has already been
        // written and just this second seed is missing.
        seeds.image("hostile_hdcopy_" + name,
                    writeHdCopy(unusedAsFiller(concat(image, Image(raw.size() - image.size(), 0))),
                                HdCopyVersion::V17x, sectorsPerTrack(raw)));
      } catch (const std::exception&) {
      }
    }
  };
  // Mostly the ends of each field's range, with a few values that break a rule in between: 513
  // bytes is no power of two, and 17 root entries are one more than the 16 entries of 32 bytes
  // that fit a 512-byte sector.
  const struct {
    const char* name;
    BootField field;
    uint16_t value;
  } bootCases[] = {
      {"bps0", BootField::BytesPerSector, 0},       {"bps1", BootField::BytesPerSector, 1},
      {"bps513", BootField::BytesPerSector, 513},   {"bps65535", BootField::BytesPerSector, 65535},
      {"bps128", BootField::BytesPerSector, 128},   {"spc0", BootField::SectorsPerCluster, 0},
      {"spc128", BootField::SectorsPerCluster, 128}, {"spc255", BootField::SectorsPerCluster, 255},
      {"spt0", BootField::SectorsPerTrack, 0},      {"spt1", BootField::SectorsPerTrack, 1},
      {"root0", BootField::RootEntries, 0},         {"root65535", BootField::RootEntries, 65535},
      {"root17", BootField::RootEntries, 17},       {"spf0", BootField::SectorsPerFat, 0},
      {"spf65535", BootField::SectorsPerFat, 65535}, {"total0", BootField::TotalSectors, 0},
      {"total65535", BootField::TotalSectors, 65535}, {"reserved0", BootField::ReservedSectors, 0},
      {"reserved65535", BootField::ReservedSectors, 65535}, {"fats0", BootField::FatCount, 0},
      {"fats255", BootField::FatCount, 255},        {"heads0", BootField::HeadCount, 0},
      {"mediaF8", BootField::MediaDescriptor, 0xF8},
  };
  for (const auto& c : bootCases) {
    variant(std::string("boot_") + c.name, [&](Image& image) { setBootField(image, c.field, c.value); });
  }
  // Chains, on DATA.BIN (three clusters) and SUB.
  const auto first = [](const Image& image, std::string_view path) {
    // Looks up the first cluster by path at the time of the call. Chains and entries are therefore
    // read from the variant's own copy before it is changed.
    return entryFirstCluster(image, entryOffset(image, path));
  };
  // The first cluster becomes its own successor, so a walk that trusts the chain would read it
  // again without end.
  variant("fat_selfloop", [&](Image& i) { setFatEntry(i, first(i, "DATA.BIN"), first(i, "DATA.BIN")); });
  variant("fat_cycle2", [&](Image& i) {
    // The chain has to be read before the entry is set. With clusters a, b, c the second then
    // points to the first, and the walk goes a, b, a, b while c is cut off.
    const auto chain = clusterChain(i, first(i, "DATA.BIN"));
    setFatEntry(i, chain.at(1), chain.at(0));
  });
  // In FAT12, 0 marks a free cluster, 1 is not a data cluster, 0xFF0 is reserved, 0xFF7 marks a
  // bad one, and 0xFEF is the highest ordinary number. 0xB40 is 2880, an ordinary number far
  // beyond this diskette's clusters. The names show the values in decimal, so 0xFF0 becomes
  // fat_to_4080.
  for (const uint16_t value : {0x000, 0x001, 0xFF0, 0xFF7, 0xFEF, 0xB40}) {
    variant("fat_to_" + std::to_string(value), [&](Image& i) { setFatEntry(i, first(i, "DATA.BIN"), value); });
    variant("fat_dir_to_" + std::to_string(value), [&](Image& i) { setFatEntry(i, first(i, "SUB"), value); });
  }
  variant("fat_last_odd", [&](Image& i) {
    // Two 12-bit entries share three bytes, and an odd number uses the upper half of its pair,
    // which ends on the later byte. OR with 1 leaves 355 as it is and would turn 354 into 355. The
    // file is then made to start there, so that the entry is really read.
    const FatLayout l = fatLayout(i);
    const auto last = static_cast<uint16_t>(l.lastCluster | 1);
    setFatEntry(i, last, 0x123);
    setEntryFirstCluster(i, entryOffset(i, "DATA.BIN"), last);
  });
  variant("fat_shared", [&](Image& i) {
    // Both files now start at the same cluster while each keeps its own size, so the data has two
    // owners.
    setEntryFirstCluster(i, entryOffset(i, "README.TXT"), first(i, "DATA.BIN"));
  });
  variant("fat_dir_selfloop", [&](Image& i) { setFatEntry(i, first(i, "SUB"), first(i, "SUB")); });
  // Subdirectories that lead back up.
  variant("dir_own_cluster", [&](Image& i) {
    // Opening SUB/DEEP shows the entries of SUB, among them DEEP again, so the path would grow by
    // one level on each round.
    setEntryFirstCluster(i, entryOffset(i, "SUB/DEEP"), first(i, "SUB"));
  });
  variant("dir_ancestor", [&](Image& i) {
    // The same loop with two levels in it: the repeat appears after DEEP and DEEPER, so comparing
    // a directory with its direct parent would not notice it.
    setEntryFirstCluster(i, entryOffset(i, "SUB/DEEP/DEEPER"), first(i, "SUB"));
  });
  // Cluster 0 is what a ".." entry holds when the parent is the root, here found in an ordinary
  // directory entry.
  variant("dir_root_cluster0", [&](Image& i) { setEntryFirstCluster(i, entryOffset(i, "SUB"), 0); });
  variant("dir_beyond", [&](Image& i) { setEntryFirstCluster(i, entryOffset(i, "SUB"), 0xFF0); });
  // Names.
  const struct {
    const char* name;
    // Eleven bytes as they lie in the entry: eight of name and three of extension, padded with
    // blanks, without a dot. The one with a NUL inside needs its length given, and the literals
    // with escapes are split where a letter such as B would be read as another hexadecimal digit.
    std::string_view field;
  } names[] = {
      {"dot", ".          "},       {"dotdot", "..         "},    {"slash", "A/B     TXT"},
      {"backslash", "A\\B     TXT"}, {"colon", "A:B     TXT"},    {"blanks", "           "},
      {"control", "\x01\x1B" "B     TXT"}, {"first05", "\x05" "BC     TXT"},
      {"nul", std::string_view("A\0B     TXT", 11)}, {"high", "\x80\xE1\xFE\x81\x5C   TXT"},
      {"dotdotext", "..      ..."}, {"readme_again", "README  TXT"},
  };
  // Each name is given to a file and to a directory, since the second also becomes a part of the
  // path of what lies below it. README.TXT exists already, so that case leaves two entries of one
  // name in the root.
  for (const auto& n : names) {
    variant(std::string("name_file_") + n.name, [&](Image& i) { setEntryName(i, entryOffset(i, "DATA.BIN"), n.field); });
    variant(std::string("name_dir_") + n.name, [&](Image& i) { setEntryName(i, entryOffset(i, "SUB"), n.field); });
  }
  variant("name_deep_dotdot", [&](Image& i) { setEntryName(i, entryOffset(i, "SUB/DEEP"), "..         "); });
  // 0x0F is the attribute of a long-name part, so an ordinary entry takes the shape of one.
  variant("attr_lfn", [&](Image& i) { setEntryAttributes(i, entryOffset(i, "DATA.BIN"), 0x0F); });
  // 0x18 is the volume label bit 0x08 and the directory bit 0x10 together.
  variant("attr_label_dir", [&](Image& i) { setEntryAttributes(i, entryOffset(i, "SUB"), 0x18); });
  // The file's data is now read as directory entries; the variant after this does the reverse and
  // offers a directory's entries as file data.
  variant("attr_dir_on_file", [&](Image& i) { setEntryAttributes(i, entryOffset(i, "DATA.BIN"), 0x10); });
  variant("attr_file_on_dir", [&](Image& i) { setEntryAttributes(i, entryOffset(i, "SUB"), 0x20); });
  variant("attr_label_in_sub", [&](Image& i) { setEntryAttributes(i, entryOffset(i, "SUB/A.TXT"), 0x08); });
  // The first three lie around the limits of signed and unsigned 32-bit numbers. 368640 is the
  // whole diskette of 360 * 1024 bytes, and with clusters of 1024 bytes the last two are 354
  // clusters and one more.
  for (const uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 368640u, 1024u * 354u, 1024u * 355u}) {
    variant("size_" + std::to_string(size), [&](Image& i) { setEntrySize(i, entryOffset(i, "CLUSTER.BIN"), size); });
  }
  // Dates.
  const struct {
    const char* name;
    // Packed DOS values: years count from 1980, and the month has four bits and the day five, so
    // months 13 to 15 and day 0 can be stored. Seconds are kept in steps of two, which makes 29
    // stand for 58 and 30 for the impossible 60.
    uint16_t date;
    uint16_t time;
  } dates[] = {
      {"zero", 0x0000, 0x0000},
      {"month0", packDosDate(15, 0, 7), packDosTime(12, 0, 0)},
      {"month13", packDosDate(15, 13, 7), packDosTime(12, 0, 0)},
      {"month15", packDosDate(15, 15, 31), packDosTime(12, 0, 0)},
      {"day0", packDosDate(15, 7, 0), packDosTime(12, 0, 0)},
      {"feb31", packDosDate(17, 2, 31), packDosTime(12, 0, 0)},
      {"hour24", packDosDate(15, 7, 7), packDosTime(24, 0, 0)},
      {"hour31", packDosDate(15, 7, 7), packDosTime(31, 63, 31)},
      {"minute60", packDosDate(15, 7, 7), packDosTime(12, 60, 0)},
      {"seconds30", packDosDate(15, 7, 7), packDosTime(12, 0, 30)},
      {"year127", packDosDate(127, 12, 31), packDosTime(23, 59, 29)},
  };
  for (const auto& d : dates) {
    // A file and a directory get the same stamp, as each is a separate entry whose date has to be
    // handled.
    variant(std::string("date_") + d.name, [&](Image& i) {
      setEntryDate(i, entryOffset(i, "README.TXT"), d.date);
      setEntryTime(i, entryOffset(i, "README.TXT"), d.time);
      setEntryDate(i, entryOffset(i, "SUB"), d.date);
      setEntryTime(i, entryOffset(i, "SUB"), d.time);
    });
  }
  // Leaves no slot whose first byte is zero. Such a slot normally ends the root listing, so here a
  // reader has to stop by the number of root entries.
  variant("root_full", [&](Image& i) {
    const FatLayout l = fatLayout(i);
    for (uint32_t slot = 0; slot < l.rootEntries; ++slot) {
      const size_t at = slotOffset(i, "", slot);
      // Zero marks a slot never used. Live and deleted entries keep their place, so the sound
      // files remain in the listing.
      if (i[at] == 0) {
        char name[16];
        // F, seven digits and TXT make exactly the eleven bytes of a name field: slot 5 becomes
        // F0000005TXT. The buffer of 16 has room for the closing NUL.
        std::snprintf(name, sizeof name, "F%07uTXT", slot);
        setEntryName(i, at, name);
        setEntryAttributes(i, at, 0x20);
        // All the new entries share one cluster and a size of ten bytes, so the root fills up
        // without taking any space from the FAT.
        setEntryFirstCluster(i, at, first(i, "README.TXT"));
        setEntrySize(i, at, 10);
      }
    }
  });
}

// The decoders alone: a selector byte, four parameter bytes, the input.
void decoderSeeds(SeedWriter& seeds, const std::map<std::string, Image>& raws) {
  // Both parameters are stored low byte first: 700 is 0x02BC and goes in as 0xBC, 0x02. The five
  // bytes come before the body, and the seed goes to the decoder target alone, not to the three
  // that image serves.
  const auto put = [&](const std::string& name, uint8_t selector, uint16_t first, uint16_t second, const Image& body) {
    Image seed{selector, static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
               static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
    seeds.put("fuzz_decoders", name, concat(seed, body));
  };
  const Image& raw = raws.at("1440");
  const Image disk = unusedAsFiller(raw);
  for (const size_t side : {0, 1, 2, 3}) {
    // Four sides of 18 sectors are the first two cylinders. Each one is encoded by both record
    // writers, so the two decoders see the same content.
    const auto bytes = sideOf(disk, 18, side);
    put("hdrecord_side" + std::to_string(side), 0, 17, 0, hdCopyRecord(bytes));
    put("qmblocks_side" + std::to_string(side), 1, 0, 17, copyqmBlocks(bytes, 100, 3));
  }
  put("hdrecord_cut_run", 0, 0, 0, Image{0x02, 0x00, 0x41, 0x42, 0x00, 0x7A, 0xFF, 0x00});
  put("hdrecord_marker_last", 0, 0, 0, Image{0x05, 0x00, 0x05, 0x41, 0x20, 0x43, 0x05});
  put("hdrecord_marker_only", 0, 0, 0, Image{0x07});
  put("hdrecord_overflow", 0, 0, 0, Image{0xAA, 0xAA, 0x00, 0xFF, 0xAA, 0x00, 0xFF, 0xAA, 0x01, 0xFF});
  put("qmblocks_lead", 1, 700, 1, copyqmBlocks(std::span(disk).first(4 * 512), 300));
  // A count of -32768, as in the container patched above, with a single byte behind it. The next
  // seed promises 16 bytes and holds two.
  put("qmblocks_min", 1, 0, 0, Image{0x00, 0x80, 0x41});
  put("qmblocks_cut", 1, 0, 0, Image{0x10, 0x00, 0x41, 0x42});
  const Image stream = copyqmBlocks(std::span(disk).first(4 * 18 * 512), 700, 5);
  put("qmsides_4x18", 2, 17, 3, stream);
  // The second parameter carries two values: 3 in its low byte and 7 in its high byte. The seven
  // zero bytes put before the stream match that 7.
  put("qmsides_start", 2, 17, 3 | (7 << 8), concat(Image(7, 0), stream));
  // readSectors of codes 1 to 6 over the 360K diskette.
  const Image small = unusedAsFiller(raws.at("360"));
  // The first member is the selector and the second builds the container. Each file is built once
  // in the loop below and then used for three seeds.
  const std::vector<std::pair<uint8_t, std::function<Image()>>> mapped{
      {3, [&] { return writeDupImage(small, {.leaveOutFilledCylinders = true}); }},
      {4, [&] { return writeDiskdupeImage(small, {.leaveOutFilledTracks = true}); }},
      {5, [&] { return writeHdCopy(small, HdCopyVersion::V17x, 9); }},
      {6, [&] { return writeQcopyImage(small, {.leaveOutFilledCylinders = true}); }},
      {7, [&] { return writeCopyqm(small); }},
      {8, [&] { return writeHdCopy(small, HdCopyVersion::V17Alpha, 9); }},
  };
  for (const auto& [selector, make] : mapped) {
    const Image file = make();
    // The three pairs are places on a 720-sector diskette: the boot sector; the root directory,
    // seven sectors from sector 5 after one boot sector and two FATs of two; and 700 with 20,
    // which together reach the diskette's end at 720.
    put("mapped" + std::to_string(selector) + "_boot", selector, 0, 1, file);
    put("mapped" + std::to_string(selector) + "_root", selector, 5, 7, file);
    put("mapped" + std::to_string(selector) + "_far", selector, 700, 20, file);
  }
}

// TeleDisk in its three compressions and ImageDisk, whole and hostile:
// cut inside a record, claims of 255 sectors of 8 KiB, size codes beyond
// 6, maps naming anything, a repeated track.
void trackContainerSeeds(SeedWriter& seeds, const Image& raw) {
  using namespace flopex::testing;
  TrackSplit split;
  // Sectors are stored in an interleaved order, each number from 1 to 9 once, so a reader that
  // takes position for sector number mixes up the data.
  split.sectorOrder = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  const std::vector<ContainerTrack> tracks = splitIntoTracks(raw, split);
  const std::pair<const char*, TeleDiskCompression> compressions[] = {
      {"normal", TeleDiskCompression::None}, {"lzhuf", TeleDiskCompression::Lzhuf},
      {"lzw", TeleDiskCompression::Lzw1x}};
  for (const auto& [name, compression] : compressions) {
    TeleDiskRecipe recipe;
    recipe.compression = compression;
    recipe.comment = "seed";
    recipe.tracks = tracks;
    const Image file = writeTeleDisk(recipe);
    seeds.image(std::string("td0_") + name, file);
    // The five leading bytes are written out here in the layout that decoderSeeds uses. Selector
    // 12 parses the container and 14 reads from it, here with the parameters 5 and 7.
    seeds.put("fuzz_decoders", std::string("td0_parse_") + name, concat(Image{12, 0, 0, 0, 0}, file));
    seeds.put("fuzz_decoders", std::string("td0_read_") + name, concat(Image{14, 5, 0, 7, 0}, file));
    // The cut is made on the finished file, so with a compression it falls inside the packed
    // stream and not at a boundary of the unpacked records.
    const Image cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 3));
    seeds.image(std::string("td0_cut_") + name, cut);
  }
  // 4096 bytes, or eight sectors. The parameter bytes 0 and 16 in the next two seeds are the same
  // number, as 16 * 256 = 4096.
  const Image plainStream(raw.begin(), raw.begin() + 4096);
  seeds.put("fuzz_decoders", "lzhuf_stream", concat(Image{9, 0, 16, 0, 0}, compressLzhuf(plainStream)));
  seeds.put("fuzz_decoders", "lzw_stream", concat(Image{10, 0, 16, 0, 0}, compressTeledisk1x(plainStream)));
  // Size code 2 is a sector of 128 << 2 = 512 bytes. The payload gives three bytes as they are and
  // then 200 times the pair a, b: 403 bytes in all, less than the sector needs.
  seeds.put("fuzz_decoders", "td0_block_runs", Image{11, 2, 0, 2, 0, 0, 3, 'x', 'y', 'z', 1, 200, 'a', 'b'});

  TeleDiskRecipe claims;
  claims.compression = TeleDiskCompression::Lzhuf;
  for (int t = 0; t < 4; ++t) {
    // The cylinders are 0, 60, 120 and 180, which still fit the byte.
    ContainerTrack big{static_cast<uint8_t>(t * 60), 0, {}};
    for (int s = 0; s < 255; ++s) {
      ContainerSector sector;
      sector.sector = static_cast<uint8_t>(s);
      // The codes run 6, 7, 8, 9 and repeat. Code 6 means 128 << 6 = 8192 bytes and gets that much
      // data; the three above it get two bytes, so the size has to be refused by its code and not
      // by a lack of data.
      sector.sizeCode = static_cast<uint8_t>(6 + s % 4);
      sector.data.assign(sector.sizeCode == 6 ? 8192 : 2, 0xAB);
      sector.encoding = 1;
      big.sectors.push_back(sector);
    }
    claims.tracks.push_back(big);
  }
  // The first track appears a second time at the end, with the same cylinder, head and sector
  // numbers.
  claims.tracks.push_back(claims.tracks.front());
  seeds.image("td0_claims", writeTeleDisk(claims));

  ImageDiskRecipe imd;
  imd.tracks = tracks;
  for (size_t t = 0; t < imd.tracks.size(); ++t) {
    // The divisors 2, 3 and 5 mix the three optional tables: track 0 has all of them, track 1
    // none, track 6 both maps without the size table, and the full set returns at track 30.
    imd.tracks[t].cylinderMap = t % 2 == 0;
    imd.tracks[t].headMap = t % 3 == 0;
    imd.tracks[t].sizeTable = t % 5 == 0;
  }
  const Image imdFile = writeImageDisk(imd);
  seeds.image("imd", imdFile);
  seeds.put("fuzz_decoders", "imd_parse", concat(Image{13, 0, 0, 0, 0}, imdFile));
  seeds.put("fuzz_decoders", "imd_read", concat(Image{15, 5, 0, 7, 0}, imdFile));
  ImageDiskRecipe odd;
  ContainerTrack anything{200, 1, {}};
  anything.cylinderMap = anything.headMap = anything.sizeTable = true;
  for (int s = 0; s < 255; ++s) {
    ContainerSector sector;
    // The product wraps within the byte: sector 37 gives 259, stored as 3. The map therefore names
    // cylinders that have nothing to do with the track's own 200.
    sector.cylinder = static_cast<uint8_t>(s * 7);
    sector.head = static_cast<uint8_t>(s);
    sector.sector = static_cast<uint8_t>(s);
    sector.sizeCode = static_cast<uint8_t>(s % 7);
    // The data has the length its code states, from 128 to 8192 bytes, so what is odd about this
    // track is its maps and record types and not its sizes.
    sector.data.assign(128u << sector.sizeCode, static_cast<uint8_t>(s));
    sector.recordType = static_cast<uint8_t>(s % 9);
    anything.sectors.push_back(sector);
  }
  odd.tracks.push_back(anything);
  seeds.image("imd_maps_anything", writeImageDisk(odd));
}

// Deeper into both containers: every capacity, TeleDisk's sector flags,
// data encodings, wrong CRCs, one side, double steps, no end record and
// cuts at each record boundary; ImageDisk's record types (filled, deleted,
// with error), modes, size tables of sizes no code names, and cuts.
void deepContainerSeeds(SeedWriter& seeds, const std::map<std::string, Image>& raws) {
  // One container makes five files: three through image and two for the decoders, one to parse it
  // and one to read from it with the parameters 0 and 40.
  const auto put = [&](const std::string& name, const Image& file, uint8_t parse, uint8_t read) {
    seeds.image(name, file);
    seeds.put("fuzz_decoders", name + "_parse", concat(Image{parse, 0, 0, 0, 0}, file));
    seeds.put("fuzz_decoders", name + "_read", concat(Image{read, 0, 0, 40, 0}, file));
  };
  const auto teleDisk = [&](const std::string& name, const TeleDiskRecipe& recipe) {
    // The finished file is handed back so that a caller can patch or cut it; those who just want
    // the seeds ignore it.
    const Image file = writeTeleDisk(recipe);
    put(name, file, 12, 14);
    return file;
  };
  const auto imageDisk = [&](const std::string& name, const ImageDiskRecipe& recipe) {
    const Image file = writeImageDisk(recipe);
    put(name, file, 13, 15);
    return file;
  };
  const auto cutsOf = [&](const std::string& name, const Image& file, std::initializer_list<size_t> lengths,
                          uint8_t parse, uint8_t read) {
    for (const size_t length : lengths) {
      // A length that reaches the whole file is skipped, since the uncut container is a seed
      // already.
      if (length >= file.size()) continue;
      put(name + "_cut" + std::to_string(length),
          Image(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)), parse, read);
    }
  };
  const std::pair<const char*, TeleDiskCompression> compressions[] = {
      {"normal", TeleDiskCompression::None}, {"lzhuf", TeleDiskCompression::Lzhuf},
      {"lzw", TeleDiskCompression::Lzw1x}};

  // Every capacity, TeleDisk with runs and ImageDisk with filled records.
  for (const auto& [kb, raw] : raws) {
    TrackSplit split;
    split.sectorsPerTrack = sectorsPerTrack(raw);
    split.recordType = 2;
    TeleDiskRecipe recipe;
    // The compressed form is used for 360K and 1440K and the plain one for the other capacities.
    recipe.compression = kb == "360" || kb == "1440" ? TeleDiskCompression::Lzhuf : TeleDiskCompression::None;
    recipe.tracks = splitIntoTracks(raw, split);
    teleDisk("td0_" + kb, recipe);
    ImageDiskRecipe imd;
    // The same tracks serve both containers, so a difference in what is read back comes from the
    // container and not from the content.
    imd.tracks = recipe.tracks;
    imageDisk("imd_" + kb, imd);
  }

  const Image& raw = raws.at("360");
  TrackSplit split;
  split.encoding = 1;    // a pattern where the sector is uniform
  split.recordType = 2;  // a filled record likewise
  const std::vector<ContainerTrack> tracks = splitIntoTracks(raw, split);
  // Sector flags and encodings on the first tracks, the last one skipped
  // as free, a duplicate and a sector whose CRC byte is not its data's.
  std::vector<ContainerTrack> flagged = tracks;
  // Nine values for the nine sectors of the first track, one each.
  const uint8_t flags[] = {0x00, 0x02, 0x04, 0x06, 0x20, 0x10, 0x30, 0x01, 0x00};
  for (size_t k = 0; k < flagged[0].sectors.size(); ++k) flagged[0].sectors[k].teleDiskFlags = flags[k % 9];
  for (size_t k = 0; k < flagged[1].sectors.size(); ++k) flagged[1].sectors[k].encoding = 0;
  // The complement differs from the right check in each bit, so it cannot match by chance.
  flagged[2].sectors[0].crcByte = static_cast<uint8_t>(~teleDiskCheck(flagged[2].sectors[0].data));
  flagged[3].sectors.push_back(flagged[3].sectors.front());
  // The copy pushed just before carries flag 0x01, which marks it as the repeat; the original
  // keeps its own flags.
  flagged[3].sectors.back().teleDiskFlags = 0x01;
  for (ContainerSector& sector : flagged.back().sectors) sector.teleDiskFlags = 0x10;
  for (const auto& [name, compression] : compressions) {
    TeleDiskRecipe recipe;
    recipe.compression = compression;
    recipe.comment = "flags\r\nand encodings";
    recipe.dosAllocation = true;
    recipe.tracks = flagged;
    teleDisk(std::string("td0_flags_") + name, recipe);
    // The recipe is used again: comment and end record go, while the flagged tracks and the
    // allocation setting stay. Such a file stops after its last track, and a reader has to take
    // the end of the data for the end of the disk.
    recipe.comment.reset();
    recipe.endRecord = false;
    teleDisk(std::string("td0_noend_") + name, recipe);
  }
  // One side; double-stepped.
  TeleDiskRecipe oneSide;
  oneSide.sides = 1;
  for (const ContainerTrack& track : tracks) {
    // The tracks of the second head are left out as well, so the one side stated in the recipe
    // agrees with what follows.
    if (track.head == 0) oneSide.tracks.push_back(track);
  }
  teleDisk("td0_one_side", oneSide);
  TrackSplit doubled = split;
  // A step of 2 is the one thing that changes; pattern encoding and filled records stay as in
  // split.
  doubled.step = 2;
  TeleDiskRecipe stepped;
  stepped.compression = TeleDiskCompression::Lzw1x;
  stepped.tracks = splitIntoTracks(raw, doubled);
  teleDisk("td0_double_step", stepped);
  // Header and comment CRCs wrong; a cut at each record boundary of the
  // first track and inside its records.
  TeleDiskRecipe plain;
  // Four bytes of comment and no compression fix the offsets used below. The header ends at 12,
  // the comment's own header at 22 and its text at 26, the first track header at 30, the sector
  // header at 36, the block length at 38 and the encoding at 39. The cuts lie on these ends or
  // next to them, and the last one, 45, is inside the data. A longer comment would move them all
  // from 26 on.
  plain.comment = "seed";
  plain.tracks = tracks;
  const Image file = writeTeleDisk(plain);
  Image badHeader = file;
  // Inverting a stored byte is certain to make it wrong, whatever its value was.
  badHeader[10] ^= 0xFF;
  seeds.image("td0_header_crc", badHeader);
  Image badComment = file;
  badComment[12] ^= 0xFF;
  put("td0_comment_crc", badComment, 12, 14);
  // Header 12, comment 10 + 4, track header 4, sector header 6, block
  // length 2, encoding 1.
  cutsOf("td0", file, {11, 12, 13, 21, 25, 26, 27, 29, 30, 33, 36, 37, 38, 39, 45}, 12, 14);
  // Sizes of every code and beyond in one track, a track of no sectors,
  // a track of 255 sectors without data, sectors of one ID twice.
  TeleDiskRecipe sizes;
  ContainerTrack mixed{0, 0, {}};
  for (uint8_t code = 0; code <= 8; ++code) {
    ContainerSector sector;
    sector.sector = static_cast<uint8_t>(code + 1);
    // Codes 0 to 7 go in as they are and the ninth sector gets 0xFF. Those above 6 have no usual
    // size and carry 16 bytes.
    sector.sizeCode = code == 8 ? 0xFF : code;
    sector.data.assign(code <= 6 ? 128u << code : 16, static_cast<uint8_t>(code));
    // Encodings 0, 1 and 2 take turns; since each sector holds one repeated byte, all three can
    // express it.
    sector.encoding = static_cast<uint8_t>(code % 3);
    mixed.sectors.push_back(sector);
  }
  sizes.tracks.push_back(mixed);
  sizes.tracks.push_back(ContainerTrack{0, 1, {}});
  ContainerTrack empty{1, 0, {}};
  for (int s = 0; s < 255; ++s) {
    ContainerSector sector;
    sector.sector = static_cast<uint8_t>(s);
    // These sectors have a header and no data; 255 of them test the count byte near its limit at
    // little cost.
    sector.teleDiskFlags = 0x20;
    empty.sectors.push_back(sector);
  }
  sizes.tracks.push_back(empty);
  ContainerTrack twice = tracks.at(2);
  // The range comes from tracks and not from twice itself, as a vector may not insert a range of
  // its own elements. The result is 18 sectors in which each ID occurs twice.
  twice.sectors.insert(twice.sectors.end(), tracks.at(2).sectors.begin(), tracks.at(2).sectors.end());
  sizes.tracks.push_back(twice);
  for (const auto& [name, compression] : compressions) {
    sizes.compression = compression;
    teleDisk(std::string("td0_sizes_") + name, sizes);
  }

  // ImageDisk: record types 0 to 8 over the first tracks, each mode, a
  // mode and a head byte beyond the known ones.
  ImageDiskRecipe records;
  records.tracks = tracks;
  for (size_t t = 0; t < 4; ++t) {
    for (size_t k = 0; k < records.tracks[t].sectors.size(); ++k) {
      // With nine sectors per track each of the four tracks holds all nine types, shifted by two:
      // track 0 starts at type 0, track 3 at type 6 and goes 7, 8, 0, 1.
      records.tracks[t].sectors[k].recordType = static_cast<uint8_t>((t * 2 + k) % 9);
    }
  }
  for (size_t t = 0; t < records.tracks.size(); ++t) records.tracks[t].mode = static_cast<uint8_t>(t % 6);
  const Image imd = imageDisk("imd_records", records);
  ImageDiskRecipe badMode = records;
  // Track 5 had mode 5, the highest one given out above, and becomes the first value beyond it.
  badMode.tracks[5].mode = 6;
  imageDisk("imd_mode6", badMode);
  Image badHead = imd;
  // The first track's head byte follows the comment's end and the mode
  // and cylinder bytes.
  const auto commentEnd = std::find(badHead.begin(), badHead.end(), uint8_t{0x1A}) - badHead.begin();
  badHead[static_cast<size_t>(commentEnd) + 3] = 0x02;
  put("imd_head2", badHead, 13, 15);
  // Cuts are counted from the comment's end mark. One byte on, the mark is included; the track
  // header ends at c + 6, the nine sector numbers at c + 15 and the first record type at c + 16. c
  // + 3, c + 10 and c + 14 stop inside the parts between.
  const size_t c = static_cast<size_t>(commentEnd);
  // The comment end, a track header 5, sector numbers 9, a record type.
  cutsOf("imd", imd, {c, c + 1, c + 3, c + 6, c + 10, c + 14, c + 15, c + 16, c + 100}, 13, 15);
  // A size table naming 600, 0 and 65535 bytes, and one more sector of 1.
  const std::string_view comment = "IMD seed\x1A";
  Image table(comment.begin(), comment.end());
  // Mode, cylinder, head and four sectors, then 0xFF where a size code would be, which announces
  // the table. The numbers 1 to 4 follow, and then four sizes with the low byte first: 0x58 0x02
  // is 600.
  for (const uint8_t byte : {5, 0, 0, 4, 0xFF, 1, 2, 3, 4, 0x58, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00}) {
    table.push_back(byte);
  }
  // Record type 1 with 600 bytes matches the first size. The other three records are a filled one
  // for size 0, a filled one for 65535, and one plain byte for size 1.
  table.push_back(1);
  table.insert(table.end(), 600, 0x41);
  for (const uint8_t byte : {2, 0x42, 2, 0x43, 1, 0x44}) table.push_back(byte);
  put("imd_size_table_odd", table, 13, 15);

  // The data block encodings alone.
  const auto block = [&](const std::string& name, uint8_t code, uint8_t encoding, const Image& payload) {
    seeds.put("fuzz_decoders", "td0_block_" + name, concat(Image{11, code, 0, encoding, 0}, payload));
  };
  block("raw128", 0, 0, Image(128, 0x5A));
  // A count with the low byte first and a pair: 256 times two bytes fill the 512 exactly. The next
  // seed counts 255 and ends at 510, two bytes short.
  block("pattern512", 2, 1, Image{0x00, 0x01, 0xE5, 0xF6});
  block("pattern_short", 2, 1, Image{0xFF, 0x00, 0xE5, 0xF6});
  Image runs;
  for (uint8_t kind = 1; kind <= 13; ++kind) {
    runs.insert(runs.end(), {kind, 1});
    // A run of kind k repeats a pattern of 2 to the power k bytes, here once. Kinds 1 to 12 add up
    // to 8190 bytes, so in a sector of 8192 the last run, with its own 8192, passes the end.
    runs.insert(runs.end(), size_t{1} << kind, kind);
  }
  block("runs_every_kind", 6, 2, runs);
  // A pattern of kind 14 would be 16384 bytes, more than the whole sector, and one byte stands
  // behind it.
  block("runs_kind14", 6, 2, Image{14, 1, 0});
  // Each run has a count of zero, so the payload is used up without producing any data.
  block("runs_literal0", 2, 2, Image{0, 0, 0, 0, 1, 0});
  // A stream whose records repeat: the expansions at their limit.
  Image repeated;
  // 8000 bytes that repeat every four. Packed they become very short, and the parameter bytes 0xFF
  // 0xFF raise the 4096 of the earlier stream seeds to 65535.
  for (int k = 0; k < 2000; ++k) repeated.insert(repeated.end(), {0x09, 0x00, 0x00, 0x1B});
  seeds.put("fuzz_decoders", "lzhuf_repeats", concat(Image{9, 0xFF, 0xFF, 0, 0}, compressLzhuf(repeated)));
  seeds.put("fuzz_decoders", "lzw_repeats", concat(Image{10, 0xFF, 0xFF, 0, 0}, compressTeledisk1x(repeated)));
}

// The seeds are bare eleven-byte fields without a selector. They are numbered by position, so a
// field put in the middle renames all those after it; new ones belong at the end.
void nameSeeds(SeedWriter& seeds) {
  const std::string_view fields[] = {
      "README  TXT", "NOEXT      ", "A       B  ", ".          ", "..         ", "A/B     TXT",
      "A\\B     TXT", "A:B     TXT", "           ", "\x05" "BC     TXT", "\xE5" "BC     TXT",
      std::string_view("A\0B     TXT", 11), "\x01\x1F\x7F     TXT", "\x80\xE1\xFE     \xB3\xB3\xB3",
      "\x81\x5C\xB0\xA1    TXT", "\xD6\xD0\xCE\xC4    TXT", "A B C D E F", ".. . .  ...", "\x81\x2F     TXT",
  };
  size_t n = 0;
  for (const std::string_view field : fields) {
    seeds.put("fuzz_names", "name" + std::to_string(n++), Image(field.begin(), field.end()));
  }
}

void dateSeeds(SeedWriter& seeds) {
  // Each row is two stamps to compare, time before date in both. The rows cover neighbours two
  // seconds apart, the step over New Year, fields out of range, 29 February in a leap year and in
  // the year after, and 19 January 2038, when a signed 32-bit count of seconds runs out.
  const uint16_t pairs[][4] = {
      {0x0000, 0x0000, 0xFFFF, 0xFFFF},
      {packDosTime(12, 0, 0), packDosDate(15, 7, 7), packDosTime(12, 0, 1), packDosDate(15, 7, 7)},
      {packDosTime(23, 59, 29), packDosDate(19, 12, 31), packDosTime(0, 0, 0), packDosDate(20, 1, 1)},
      {packDosTime(24, 60, 30), packDosDate(0, 0, 0), packDosTime(31, 63, 31), packDosDate(127, 15, 31)},
      {packDosTime(12, 0, 0), packDosDate(20, 2, 29), packDosTime(12, 0, 0), packDosDate(21, 2, 29)},
      {packDosTime(1, 2, 3), packDosDate(127, 12, 31), packDosTime(1, 2, 3), packDosDate(58, 1, 19)},
  };
  size_t n = 0;
  for (const auto& p : pairs) {
    Image seed;
    for (const uint16_t v : p) {
      // Low byte first, as DOS stores these words, so a seed is eight bytes long.
      seed.push_back(static_cast<uint8_t>(v));
      seed.push_back(static_cast<uint8_t>(v >> 8));
    }
    seeds.put("fuzz_dates", "date" + std::to_string(n++), seed);
  }
}

// Diskettes with deleted entries (deleted_<KB>.img), and the same with
// what /U must not be fooled by: a size of 4 GiB, a deleted directory whose
// first cluster a live directory holds, a deleted directory starting in a
// deleted file's cluster, and a FAT that calls every cluster free.
void deletedSeeds(SeedWriter& seeds, const fs::path& rawDir) {
  for (const char* kb : {"360", "1440"}) {
    const Image raw = readImage(rawDir / ("deleted_" + std::string(kb) + ".img"));
    // A missing diskette reads as empty and is passed over without stopping the run.
    if (raw.size() < 1024) continue;
    const std::string base = std::string("deleted_") + kb;
    seeds.image(base, truncated(raw));
    const FatLayout layout = fatLayout(raw);
    std::vector<size_t> deleted;
    for (size_t i = 0; i < layout.rootEntries; ++i) {
      const size_t at = layout.rootOffset + i * kEntryBytes;
      // 0xE5 in the first byte marks a deleted entry. Byte 11 holds the attributes, and the value
      // 0x0F in its lower six bits means a part of a long name, which has no file of its own to
      // bring back.
      if (raw[at] == 0xE5 && (raw[at + 11] & 0x3F) != 0x0F) deleted.push_back(at);
    }
    // The variants below use the first and the last deleted entry, which have to be two different
    // ones.
    if (deleted.size() < 2) continue;
    Image huge = raw;
    // Changes are made to the whole image and the result is cut afterwards, so the offsets
    // collected above stay right.
    setEntrySize(huge, deleted[0], 0xFFFFFFFF);
    seeds.image(base + "_size_4gib", truncated(huge));
    Image onLive = raw;
    // The entry becomes a directory in name alone: its cluster is that of KEEP.TXT, whose data
    // would be read as entries if it were followed.
    setEntryAttributes(onLive, deleted[0], 0x10);
    setEntryFirstCluster(onLive, deleted[0], entryFirstCluster(raw, entryOffset(raw, "KEEP.TXT")));
    seeds.image(base + "_directory_on_live", truncated(onLive));
    Image shared = raw;
    // The attribute is left as it was, so it takes a directory as the last deleted root entry to
    // give what the seed's name says.
    setEntryFirstCluster(shared, deleted.back(), entryFirstCluster(raw, deleted[0]));
    seeds.image(base + "_directory_in_deleted_file", truncated(shared));
    Image allFree = raw;
    // Entries 0 and 1 hold the media byte and no cluster, so the loop starts at 2. Live files lose
    // their chains as well, which leaves the FAT no help in telling live clusters from deleted
    // ones.
    for (uint16_t c = 2; c <= layout.lastCluster; ++c) setFatEntry(allFree, c, 0);
    seeds.image(base + "_fat_all_free", truncated(allFree));
  }
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a raw diskette is missing and 0 otherwise. A
// seed that a writer refuses does not change the result.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds RAW-DIR OUT-DIR\n");
    return 2;
  }
  const fs::path rawDir = argv[1];
  SeedWriter seeds(argv[2]);
  std::map<std::string, Image> raws;
  for (const char* kb : {"360", "720", "1200", "1440", "2880"}) {
    raws[kb] = readImage(rawDir / ("raw_" + std::string(kb) + ".img"));
    // Checked for all five before the first seed is written. The functions below take their
    // diskette with at(), which would throw for an absent capacity.
    if (raws[kb].size() < 1024) {
      std::fprintf(stderr, "make_seeds: raw_%s.img missing\n", kb);
      return 1;
    }
  }
  // The map is ordered by text, so 1200 comes first and 720 last; the seeds do not depend on this
  // order.
  for (const auto& [kb, raw] : raws) {
    seeds.image("raw_" + kb, truncated(raw));
    copierFormats(seeds, kb, raw, rawDir);
    if (kb == "360" || kb == "1440") headerFormats(seeds, kb, raw);
  }
  const Image deep = readImage(rawDir / "deep_360.img");
  // This diskette is optional, unlike the five above.
  if (!deep.empty()) {
    seeds.image("deep_raw", truncated(deep));
    seeds.image("deep_hdcopy", [&] { return writeHdCopy(unusedAsFiller(deep), HdCopyVersion::V17x, 9); });
  }
  deletedSeeds(seeds, rawDir);
  cutOffFiles(seeds, raws.at("360"));
  hostileContainers(seeds, raws.at("720"));
  hostileFileSystems(seeds, raws.at("360"));
  decoderSeeds(seeds, raws);
  trackContainerSeeds(seeds, raws.at("360"));
  deepContainerSeeds(seeds, raws);
  nameSeeds(seeds);
  dateSeeds(seeds);
  // Counts files written and not images, as one image makes a file for each of three targets.
  std::printf("make_seeds: %zu seeds\n", seeds.count());
  return 0;
}
