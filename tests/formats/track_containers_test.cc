// The TeleDisk and ImageDisk parsers and the placement of their sectors in
// the plain image: images from the test writers, and recorded sectors
// made by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "formats/container_limits.h"
#include "formats/imagedisk_parser.h"
#include "formats/sector_placement.h"
#include "formats/teledisk_parser.h"
#include "tests/support/container_writers.h"

namespace flopex {
namespace {

using namespace flopex::testing;  // NOLINT: the writers

// ---------------------------------------------------------------------------
// Placement, on sectors made by hand. Each sector's bytes are one value
// that names where it belongs: cylinder × 16 + head × 8 + sector.

uint8_t mark(uint32_t cylinder, uint32_t head, uint32_t sector) {
  // Cylinder 1, head 1, sector 3 gives 16 + 8 + 3 = 27. The value is unique only for sectors below
  // 8, heads below 2 and cylinders below 16, so larger geometries would make different places look
  // alike.
  return static_cast<uint8_t>(cylinder * 16 + head * 8 + sector);
}

RecordedSector recorded(uint8_t physicalCylinder, uint8_t physicalHead, uint8_t cylinder,
                        uint8_t head, uint8_t number, uint8_t fill,
                        SectorSoundness soundness = SectorSoundness::Stored, uint32_t bytes = 512) {
  // The physical pair says where the drive stood, the other three what the sector's ID says. The
  // placement tests depend on setting them apart.
  RecordedSector sector;
  sector.physicalCylinder = physicalCylinder;
  sector.physicalHead = physicalHead;
  sector.cylinder = cylinder;
  sector.head = head;
  sector.sector = number;
  sector.bytes = bytes;
  sector.soundness = soundness;
  // Only these two kinds carry bytes. For the others the fill value is ignored and data stays
  // empty, while the size in bytes is still recorded.
  if (soundness == SectorSoundness::Stored || soundness == SectorSoundness::ReadWithError) {
    sector.data.assign(bytes, fill);
  }
  return sector;
}

// A track whose sectors carry the IDs of (cylinder, head), in the order given.
RecordedTrack track(uint8_t physicalCylinder, uint8_t physicalHead, uint8_t cylinder, uint8_t head,
                    const std::vector<uint8_t>& order) {
  RecordedTrack result{physicalCylinder, physicalHead, {}};
  for (const uint8_t number : order) {
    // The fill follows the ID and not the physical position, so a track read at the wrong cylinder
    // still carries the mark of the place it belongs to.
    result.sectors.push_back(recorded(physicalCylinder, physicalHead, cylinder, head, number,
                                      mark(cylinder, head, number)));
  }
  return result;
}

constexpr PlainLayout kThreeByTwo{512, 3, 2, 3 * 3 * 2};  // 3 cylinders, 2 heads, 3 sectors

// The first byte of every plain sector.
std::vector<uint8_t> firstBytes(const PlacedImage& image) {
  std::vector<uint8_t> bytes;
  // The bounds-checked access throws when the image is shorter than its layout claims. The fixed
  // step limits this helper to 512-byte sectors.
  for (uint32_t s = 0; s < image.layout.totalSectors; ++s) bytes.push_back(image.bytes.at(s * 512));
  return bytes;
}

// The plain order: sectors run fastest, then heads, then cylinders, so both sides of a cylinder
// come before the next one. For 3 × 2 × 3 it begins 1, 2, 3, 9, 10, 11, 17.
std::vector<uint8_t> inOrder(uint32_t cylinders, uint32_t heads, uint32_t sectors) {
  std::vector<uint8_t> bytes;
  for (uint32_t c = 0; c < cylinders; ++c) {
    for (uint32_t h = 0; h < heads; ++h) {
      for (uint32_t r = 1; r <= sectors; ++r) bytes.push_back(mark(c, h, r));
    }
  }
  return bytes;
}

struct PlacementCase {
  std::string name;
  RecordedDisk disk;
};

// Every case holds the sectors of a 3 × 2 × 3 diskette in some arrangement
// that the IDs, or the physical order where they cannot, make right.
std::vector<PlacementCase> placementCases() {
  // The cases are shared by the test with a given layout and the one without, so each must lead to
  // the same 18 sectors by either way.
  std::vector<PlacementCase> cases;
  RecordedDisk plain;
  for (uint8_t c = 0; c < 3; ++c) {
    for (uint8_t h = 0; h < 2; ++h) plain.tracks.push_back(track(c, h, c, h, {1, 2, 3}));
  }
  cases.push_back({"in order", plain});

  RecordedDisk shuffled;
  for (const auto& [c, h] : std::vector<std::pair<uint8_t, uint8_t>>{{2, 1}, {0, 1}, {1, 0}, {0, 0}, {2, 0}, {1, 1}}) {
    shuffled.tracks.push_back(track(c, h, c, h, {3, 1, 2}));
  }
  cases.push_back({"interleaved tracks stored out of order", shuffled});

  RecordedDisk stepped;
  for (uint8_t c = 0; c < 3; ++c) {
    for (uint8_t h = 0; h < 2; ++h) {
      stepped.tracks.push_back(track(static_cast<uint8_t>(2 * c), h, c, h, {1, 2, 3}));
      // Between two tracks the drive reads nothing, or the track before.
      if (c == 0) stepped.tracks.push_back(RecordedTrack{1, h, {}});
      // Physical cylinder 3 repeats cylinder 1 with the same IDs and bytes. The repeat must
      // neither take another place nor make the diskette look longer.
      if (c == 1) stepped.tracks.push_back(track(3, h, c, h, {1, 2, 3}));
    }
  }
  cases.push_back({"double-stepped: physical cylinder 2c holds cylinder c", stepped});

  RecordedDisk sidesAsZero;
  for (uint8_t c = 0; c < 3; ++c) {
    for (uint8_t h = 0; h < 2; ++h) {
      RecordedTrack t = track(c, h, c, h, {2, 3, 1});
      // Changed after the track is made, so the fill bytes still name the true side. Trusting the
      // IDs alone would send both sides to head 0.
      for (RecordedSector& s : t.sectors) s.head = 0;  // both sides say head 0
      sidesAsZero.tracks.push_back(t);
    }
  }
  cases.push_back({"both sides numbered head 0: the physical side serves", sidesAsZero});

  RecordedDisk wrongCylinder = plain;
  // Tracks lie at cylinder * 2 + head, so index 3 is cylinder 1, head 1. Its 200 is beyond any
  // place in the layout, while track 4 claims the places of track 0; both have to fall back on the
  // physical position.
  for (RecordedSector& s : wrongCylinder.tracks[3].sectors) s.cylinder = 200;  // cylinder 1, head 1
  for (RecordedSector& s : wrongCylinder.tracks[4].sectors) s.cylinder = 0;    // cylinder 2, head 0 says 0
  cases.push_back({"IDs beyond the geometry or repeating another track's", wrongCylinder});

  RecordedDisk extras = plain;
  // A copy of a sector read again later, a sector of another size, and
  // sector numbers beyond the track.
  extras.tracks[0].sectors.push_back(recorded(0, 0, 0, 0, 2, 0xEE));
  // This sector has the ID of a real one but 1024 bytes. EEh is no mark of this diskette, so it
  // would show up at once if the sector were placed.
  extras.tracks[1].sectors.push_back(recorded(0, 1, 0, 1, 1, 0xEE, SectorSoundness::Stored, 1024));
  extras.tracks.push_back(track(0, 0, 0, 0, {1}));
  // The helper fills the track with the correct mark, which would hide a wrong replacement; the
  // bytes are changed so that a later copy taking the place is seen.
  extras.tracks.back().sectors.front().data.assign(512, 0xEE);
  cases.push_back({"repeated sectors and tracks, other sizes: the first copy stays", extras});

  RecordedDisk noDataFirst = plain;
  // Index 2 is cylinder 1, head 0. The first copy of its sector 2 has no data, so "the first copy
  // stays" must give way here to the copy stored at the end.
  noDataFirst.tracks[2].sectors[1] = recorded(1, 0, 1, 0, 2, 0, SectorSoundness::NoData);
  noDataFirst.tracks.push_back(track(1, 0, 1, 0, {2}));
  cases.push_back({"a later copy with data replaces one without", noDataFirst});
  return cases;
}

TEST(SectorPlacementTest, SectorsGoWhereTheirIdsSay) {
  for (const PlacementCase& c : placementCases()) {
    const PlacedImage image = placeSectors(c.disk, kThreeByTwo);
    EXPECT_EQ(firstBytes(image), inOrder(3, 2, 3)) << c.name;
    // The end is one past the last sector that has bytes, so a full diskette of 18 gives 18 and
    // not 17.
    EXPECT_EQ(image.storedEnd, 18u) << c.name;
    EXPECT_EQ(std::count(image.soundness.begin(), image.soundness.end(), SectorSoundness::Stored), 18)
        << c.name;
  }
}

TEST(SectorPlacementTest, WithoutABootSectorTheIdsGiveTheLayout) {
  // With no layout given, the geometry has to come from the sectors themselves. The cases with
  // extra or wrong IDs matter most: a cylinder ID of 200 or a 1024-byte sector must not stretch
  // the layout.
  for (const PlacementCase& c : placementCases()) {
    const PlacedImage image = placeSectors(c.disk, std::nullopt);
    EXPECT_EQ(image.layout.sectorBytes, 512u) << c.name;
    EXPECT_EQ(image.layout.sectorsPerTrack, 3u) << c.name;
    EXPECT_EQ(image.layout.heads, 2u) << c.name;
    EXPECT_EQ(image.layout.totalSectors, 18u) << c.name;
    EXPECT_EQ(firstBytes(image), inOrder(3, 2, 3)) << c.name;
  }
  // One side only: one head.
  RecordedDisk single;
  // 4 cylinders of 5 sectors on one side make 20. Assuming two heads would leave gaps where the
  // second side should be.
  for (uint8_t c = 0; c < 4; ++c) single.tracks.push_back(track(c, 0, c, 0, {1, 2, 3, 4, 5}));
  const PlacedImage image = placeSectors(single, std::nullopt);
  EXPECT_EQ(image.layout.heads, 1u);
  EXPECT_EQ(image.layout.totalSectors, 20u);
  EXPECT_EQ(firstBytes(image), inOrder(4, 1, 5));
}

TEST(SectorPlacementTest, SoundnessOfWhatIsMissing) {
  RecordedDisk disk;
  disk.tracks.push_back(track(0, 0, 0, 0, {1, 2, 3}));
  disk.tracks[0].sectors[1] = recorded(0, 0, 0, 0, 2, 0, SectorSoundness::LeftOut);
  disk.tracks[0].sectors[2] = recorded(0, 0, 0, 0, 3, 0x33, SectorSoundness::ReadWithError);
  disk.tracks.push_back(track(0, 1, 0, 1, {1}));
  // Nine sectors are one and a half cylinders. Sectors 4 and 5 are missing from a recorded track,
  // and 6 to 8 lie on a track that was not recorded at all.
  const PlainLayout layout{512, 3, 2, 9};
  const PlacedImage whole = placeSectors(disk, layout);
  using S = SectorSoundness;
  // Sectors nobody recorded count as NoData, while one the container names as left out keeps its
  // own kind.
  EXPECT_EQ(whole.soundness, (std::vector<S>{S::Stored, S::LeftOut, S::ReadWithError, S::Stored,
                                             S::NoData, S::NoData, S::NoData, S::NoData, S::NoData}));
  EXPECT_EQ(whole.bytes.at(512), kContainerFiller);        // left out: the filler
  EXPECT_EQ(whole.bytes.at(2 * 512), 0x33);                // read with an error: its bytes
  EXPECT_EQ(whole.bytes.at(5 * 512 + 100), kContainerFiller);
  // The left-out sector 1 does not lower the end: sector 3 is the last one with bytes, so the end
  // is 4.
  EXPECT_EQ(whole.storedEnd, 4u);
  // With the same sectors but a cut container, what is missing after the stored end is taken as
  // lost with the rest of the file, and so becomes BeyondEnd instead of NoData.
  disk.cut = true;
  const PlacedImage cut = placeSectors(disk, layout);
  EXPECT_EQ(cut.soundness[4], S::BeyondEnd);
  EXPECT_EQ(cut.soundness[8], S::BeyondEnd);
}

// A FAT boot sector in the first sector of cylinder 0, head 0.
std::vector<uint8_t> bootSector(uint16_t total, uint16_t sectorsPerTrack, uint16_t heads) {
  std::vector<uint8_t> boot(512, 0);
  boot[0] = 0xEB;
  boot[1] = 0x3C;
  boot[2] = 0x90;
  // Parameter block words are stored low byte first: 512 at offset 11 becomes 00h, 02h. The tests
  // that alter single bytes rely on this order.
  const auto put16 = [&](size_t at, uint16_t value) {
    boot[at] = static_cast<uint8_t>(value & 0xFF);
    boot[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  // From here on the fields describe a FAT diskette: 512-byte sectors, 2 to a cluster, 1 reserved
  // sector, 2 FATs, 112 root entries, the total, the media byte, 2 sectors a FAT, then track
  // length and heads. Only the total and the geometry vary between callers.
  put16(11, 512);
  boot[13] = 2;
  put16(14, 1);
  boot[16] = 2;
  put16(17, 112);
  put16(19, total);
  boot[21] = 0xFD;
  put16(22, 2);
  put16(24, sectorsPerTrack);
  put16(26, heads);
  return boot;
}

TEST(SectorPlacementTest, TheBootSectorsTotalIsThePlainImage) {
  RecordedDisk disk;
  // 3 cylinders recorded; the boot sector names 2 (the third is the extra
  // cylinder many TeleDisk images hold).
  for (uint8_t c = 0; c < 3; ++c) {
    for (uint8_t h = 0; h < 2; ++h) disk.tracks.push_back(track(c, h, c, h, {1, 2, 3}));
  }
  // The first sector loses its mark and becomes the boot sector. Its total of 12 is 2 cylinders ×
  // 2 heads × 3 sectors, while 18 sectors are recorded.
  disk.tracks[0].sectors[0].data = bootSector(12, 3, 2);
  const auto layout = bootSectorLayout(disk);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->totalSectors, 12u);
  const PlacedImage image = placeRecordedDisk(disk);
  EXPECT_EQ(image.bytes.size(), 12u * 512);
  // The last plain sector is cylinder 1, head 1, sector 3, with the mark 27. This shows that the
  // image ends with the second cylinder and that the third was not shifted into it.
  EXPECT_EQ(image.bytes.at(11 * 512), mark(1, 1, 3));

  // Parameter blocks that are no FAT diskette's.
  const std::vector<std::pair<size_t, uint8_t>> broken = {
      {12, 0x00} /* 0-byte sectors */, {13, 3} /* 3 sectors a cluster */, {16, 0} /* no FAT */,
      {21, 0x12} /* media */, {24, 0} /* 0 sectors a track */, {26, 3} /* 3 heads */,
      {25, 1} /* 259 sectors a track */, {20, 0xFF} /* more sectors than 86 cylinders hold */};
  // Each entry changes one byte of a valid block, so each check is shown to refuse on its own. A 1
  // in byte 25, for example, is the high byte of the track length and turns 3 into 259.
  for (const auto& [at, value] : broken) {
    RecordedDisk bad = disk;
    bad.tracks[0].sectors[0].data.at(at) = value;
    EXPECT_FALSE(bootSectorLayout(bad).has_value()) << "byte " << at;
  }
}

// ---------------------------------------------------------------------------
// TeleDisk.

ContainerSector sectorOf(uint8_t number, uint8_t fill, uint8_t flags = 0) {
  // Cylinder and head keep their defaults, so a test that puts the sector on another track has to
  // set its IDs itself when they matter.
  ContainerSector sector;
  sector.sector = number;
  sector.data.assign(512, fill);
  sector.teleDiskFlags = flags;
  return sector;
}

TeleDiskRecipe oneTrack(std::vector<ContainerSector> sectors) {
  TeleDiskRecipe recipe;
  recipe.tracks.push_back(ContainerTrack{0, 0, std::move(sectors)});
  return recipe;
}

// The check bit by bit, as TeleDisk defines it: CRC-16, polynomial A097h,
// the most significant bit first.
uint16_t crcBitByBit(const std::vector<uint8_t>& bytes, uint16_t start) {
  uint32_t crc = start;
  for (const uint8_t byte : bytes) {
    crc ^= uint32_t{byte} << 8;
    // The bit shifted out decides whether the polynomial is added, and the mask drops it from the
    // 32-bit value. The single byte 01h from zero shifts seven times up to 8000h, and the eighth
    // step gives A097h.
    for (int bit = 0; bit < 8; ++bit) crc = ((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

// Every length up to a few groups of four bytes and past them (the check
// takes four bytes at a time, the rest one by one), from zero and from a
// running value.
TEST(TeleDiskParserTest, CrcIsTheBitwiseCheck) {
  std::vector<uint8_t> bytes;
  // The byte is added after the comparison, so the first round checks the empty input, which has
  // to give back the start value. Going up to 37 passes nine groups of four with each possible
  // remainder of 0 to 3.
  for (uint32_t length = 0; length <= 37; ++length) {
    for (const uint16_t start : {uint16_t{0}, uint16_t{0xBEEF}}) {
      EXPECT_EQ(teleDiskCrc(bytes, start), crcBitByBit(bytes, start)) << length << " " << start;
    }
    bytes.push_back(static_cast<uint8_t>(length * 73 + 0x91));
  }
  const std::vector<uint8_t> sector(512, 0xF6);
  EXPECT_EQ(teleDiskCrc(sector), crcBitByBit(sector, 0));
}

TEST(TeleDiskParserTest, FlagsGiveEachSectorsSoundness) {
  using S = SectorSoundness;
  struct Case {
    std::string name;
    uint8_t flags;
    bool dosAllocation;
    std::optional<uint8_t> crcByte;
    S expected;
  };
  const Case cases[] = {
      {"normal", 0x00, false, std::nullopt, S::Stored},
      {"duplicate", 0x01, false, std::nullopt, S::Stored},
      {"CRC error", 0x02, false, std::nullopt, S::ReadWithError},
      {"deleted data", 0x04, false, std::nullopt, S::Stored},
      {"free, skipped by the DOS allocation mode", 0x10, true, std::nullopt, S::LeftOut},
      {"flag 10h without the DOS allocation mode", 0x10, false, std::nullopt, S::NoData},
      {"no data", 0x20, false, std::nullopt, S::NoData},
      {"a CRC byte that is not the data's", 0x00, false, uint8_t{0x5A}, S::ReadWithError},
  };
  for (const Case& c : cases) {
    ContainerSector sector = sectorOf(1, 0x42, c.flags);
    // Without a value the check byte is left to the writer; a value given here takes its place, so
    // the data is intact but the check does not match.
    sector.crcByte = c.crcByte;
    TeleDiskRecipe recipe = oneTrack({sector});
    // Flag 10h has two meanings: only when the header announces the DOS allocation mode is the
    // sector known to be free and merely left out. Otherwise its data is simply missing.
    recipe.dosAllocation = c.dosAllocation;
    const auto image = parseTeleDisk(writeTeleDisk(recipe));
    ASSERT_TRUE(image.has_value()) << c.name;
    ASSERT_EQ(image->disk.tracks.size(), 1u) << c.name;
    const RecordedSector& read = image->disk.tracks[0].sectors.at(0);
    EXPECT_EQ(read.soundness, c.expected) << c.name;
    if (c.expected == S::Stored || c.expected == S::ReadWithError) {
      // The bytes have to come through unchanged even when the sector is marked as read with an
      // error, since the expansion uses them as stored.
      EXPECT_EQ(read.data, std::vector<uint8_t>(512, 0x42)) << c.name;
    }
    EXPECT_FALSE(image->disk.cut) << c.name;
  }
}

TEST(TeleDiskParserTest, HeaderCommentAndEveryCompression) {
  for (const auto compression :
       {TeleDiskCompression::None, TeleDiskCompression::Lzhuf, TeleDiskCompression::Lzw1x}) {
    TeleDiskRecipe recipe = oneTrack({sectorOf(1, 0x11), sectorOf(2, 0x22)});
    // Encodings 1 and 2 are set on two of the three sectors, so block decoding is tested beneath
    // each compression of the file.
    recipe.tracks[0].sectors[1].encoding = 1;
    recipe.tracks.push_back(ContainerTrack{0, 1, {sectorOf(1, 0x33)}});
    // The track's side and the sector's ID are separate fields in the recipe; both are set to 1 so
    // that they agree.
    recipe.tracks[1].sectors[0].head = 1;
    recipe.tracks[1].sectors[0].encoding = 2;
    recipe.comment = "A comment\r\nof two lines";
    recipe.compression = compression;
    auto file = writeTeleDisk(recipe);
    const auto image = parseTeleDisk(file);
    ASSERT_TRUE(image.has_value());
    // Both advanced compressions set the same header property; the parser has to tell LZHUF from
    // LZW by something else in the file.
    EXPECT_EQ(image->header.advanced, compression != TeleDiskCompression::None);
    EXPECT_EQ(image->comment, "A comment\r\nof two lines");
    EXPECT_TRUE(image->commentCrcOk);
    ASSERT_EQ(image->disk.tracks.size(), 2u);
    EXPECT_EQ(image->disk.tracks[0].sectors.at(1).data, std::vector<uint8_t>(512, 0x22));
    EXPECT_EQ(image->disk.tracks[1].physicalHead, 1);
    EXPECT_EQ(image->disk.tracks[1].sectors.at(0).data, std::vector<uint8_t>(512, 0x33));
    EXPECT_FALSE(image->disk.cut);
    // A header whose CRC does not hold is no TeleDisk header.
    file[3] ^= 1;
    EXPECT_FALSE(parseTeleDisk(file).has_value());
  }
}

TEST(TeleDiskParserTest, ACommentWithAWrongCheckStillLeadsToTheTracks) {
  TeleDiskRecipe recipe = oneTrack({sectorOf(1, 0x11)});
  recipe.comment = "hello";
  auto file = writeTeleDisk(recipe);
  // Only the check is altered. The comment's length and text stay right, so the parser can still
  // step over the comment to the first track.
  file[12] ^= 0xFF;  // the comment's CRC
  const auto image = parseTeleDisk(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_FALSE(image->commentCrcOk);
  EXPECT_EQ(image->disk.tracks.size(), 1u);
}

TEST(TeleDiskParserTest, DataBlocksAsTheNotesDescribeThem) {
  // The pieces below add up to exactly this size: 3 + 2 * 2 + 4 + 1 = 12. A block has to fill its
  // sector to the byte, and the refusals further down reuse this length.
  std::vector<uint8_t> dest(12);
  // Runs: 3 literal bytes; a 2-byte fragment twice; a 4-byte fragment once
  // (length code 2: 2^2 bytes); a 1-byte literal.
  const std::vector<uint8_t> runs = {0, 3, 'x', 'y', 'z', 1, 2, 'a', 'b', 2, 1, '1', '2', '3', '4', 0, 1, '!'};
  ASSERT_TRUE(decodeTeleDiskBlock(2, runs, dest));
  EXPECT_EQ(std::string(dest.begin(), dest.end()), "xyzabab1234!");
  std::vector<uint8_t> pattern(8);
  // The count comes first, low byte first, then the two bytes to repeat: 4 × "NO" fills the 8
  // bytes.
  ASSERT_TRUE(decodeTeleDiskBlock(1, std::vector<uint8_t>{4, 0, 'N', 'O'}, pattern));
  EXPECT_EQ(std::string(pattern.begin(), pattern.end()), "NONONONO");
  std::vector<uint8_t> eight(16);
  // Length code 3 means a fragment of 2^3 = 8 bytes; given twice it fills 16. Index 8 is the first
  // byte of the second copy, hence 1.
  ASSERT_TRUE(decodeTeleDiskBlock(2, std::vector<uint8_t>{3, 2, 1, 2, 3, 4, 5, 6, 7, 8}, eight));
  EXPECT_EQ(eight[8], 1);
  // Blocks that would overrun the sector, fall short, or are no encoding.
  EXPECT_FALSE(decodeTeleDiskBlock(2, std::vector<uint8_t>{1, 7, 'a', 'b'}, dest));
  // These three literal bytes are well formed but leave 9 of the 12 unfilled, and a short block is
  // refused like one that is too long.
  EXPECT_FALSE(decodeTeleDiskBlock(2, std::vector<uint8_t>{0, 3, 'a', 'b', 'c'}, dest));
  EXPECT_FALSE(decodeTeleDiskBlock(2, std::vector<uint8_t>{14, 1, 0}, dest));
  // 5 × 2 bytes make 10, two more than the sector holds.
  EXPECT_FALSE(decodeTeleDiskBlock(1, std::vector<uint8_t>{5, 0, 'N', 'O'}, pattern));
  // A raw block has to be as long as the sector; one byte short is already refused.
  EXPECT_FALSE(decodeTeleDiskBlock(0, std::vector<uint8_t>(11), dest));
  EXPECT_FALSE(decodeTeleDiskBlock(3, std::vector<uint8_t>(12), dest));
}

TEST(TeleDiskParserTest, AStreamCutAnywhereIsACutImage) {
  TeleDiskRecipe recipe = oneTrack({sectorOf(1, 0x11), sectorOf(2, 0x22, 0x20)});
  recipe.comment = "cut me";
  recipe.tracks.push_back(ContainerTrack{1, 0, {sectorOf(1, 0x33)}});
  recipe.tracks[1].sectors[0].cylinder = 1;
  const auto file = writeTeleDisk(recipe);
  // Starts with a complete header, since anything shorter gives no image at all. Each length up to
  // one byte short of the file has to count as cut, so even a loss in the last bytes is noticed.
  for (size_t length = kTeleDiskHeaderBytes; length < file.size(); ++length) {
    const auto image = parseTeleDisk(std::span(file).first(length));
    ASSERT_TRUE(image.has_value()) << length;
    EXPECT_TRUE(image->disk.cut) << length;
    // What was read before the cut is kept, and never more than there is.
    for (const RecordedTrack& t : image->disk.tracks) {
      for (const RecordedSector& s : t.sectors) {
        // Sectors without data are allowed, both the flagged one and any the cut left empty. What
        // must not appear is a sector holding part of its 512 bytes.
        if (!s.data.empty()) {
          EXPECT_EQ(s.data.size(), 512u) << length;
        }
      }
    }
  }
  EXPECT_FALSE(parseTeleDisk(file)->disk.cut);
}

TEST(TeleDiskParserTest, ClaimsBeyondTheDisketteStayBounded) {
  // 255 sectors of 8 KiB a track, each one small pattern block, on 255
  // tracks; size codes 7 and above.
  TeleDiskRecipe recipe;
  for (int t = 0; t < 255; ++t) {
    ContainerTrack big{static_cast<uint8_t>(t), 0, {}};
    for (int s = 0; s < 255; ++s) {
      ContainerSector sector;
      sector.sector = static_cast<uint8_t>(s);
      // Even numbers get code 6, which is 128 << 6 = 8192 bytes; odd ones get codes 7 to 15. That
      // makes 128 large sectors on each track, a claim of 1 MiB a track from very little input.
      sector.sizeCode = s % 2 == 0 ? 6 : static_cast<uint8_t>(7 + s % 9);
      sector.data.assign(sector.sizeCode == 6 ? 8192 : 2, 0xAB);
      sector.encoding = 1;
      big.sectors.push_back(sector);
    }
    recipe.tracks.push_back(big);
  }
  // Compressing the repeated blocks once more keeps the file tiny compared with what it claims, so
  // the bounds have to come from the parser and not from the input's length.
  recipe.compression = TeleDiskCompression::Lzhuf;
  const auto image = parseTeleDisk(writeTeleDisk(recipe));
  ASSERT_TRUE(image.has_value());
  EXPECT_LE(image->disk.tracks.size(), kMostTracks);
  for (const RecordedTrack& t : image->disk.tracks) {
    size_t held = 0;
    for (const RecordedSector& s : t.sectors) {
      held += s.data.size();
      // A size of 0 marks a sector whose size code gives no usable length; it must not hold bytes,
      // or the placement would have data it cannot measure.
      if (s.bytes == 0) {
        EXPECT_TRUE(s.data.empty());
      }
    }
    EXPECT_LE(held, kMostTrackDataBytes);
  }
  const PlacedImage placed = placeRecordedDisk(image->disk);
  // The same bound holds after placement: claimed IDs and sizes must not make the plain image
  // larger than the greatest diskette the limits allow.
  EXPECT_LE(placed.bytes.size(), kMostCylinders * kMostHeads * kMostTrackDataBytes);
}

// ---------------------------------------------------------------------------
// ImageDisk.

TEST(ImageDiskParserTest, MapsSizeTablesAndRecordTypes) {
  using S = SectorSoundness;
  ImageDiskRecipe recipe;
  recipe.comment = "two tracks";
  ContainerTrack first{0, 0, {}};
  // The sectors below say cylinder 7, head 1, while the track lies at 0, 0. Only the two maps can
  // carry that difference, and the size table is needed because one sector is shorter than the
  // rest.
  first.cylinderMap = true;
  first.headMap = true;
  first.sizeTable = true;
  for (uint8_t type = 0; type <= 8; ++type) {
    ContainerSector sector = sectorOf(static_cast<uint8_t>(type + 1), static_cast<uint8_t>(0x80 + type));
    sector.cylinder = 7;
    sector.head = 1;
    sector.recordType = type;
    // The last sector has 256 bytes among sectors of 512, so a parser that used one size for the
    // whole track would lose its place or return the wrong length.
    if (type == 8) sector.sizeCode = 1;
    if (type == 8) sector.data.assign(256, 0x88);
    first.sectors.push_back(sector);
  }
  recipe.tracks.push_back(first);
  recipe.tracks.push_back(ContainerTrack{2, 1, {sectorOf(1, 0x21)}});
  const auto image = parseImageDisk(writeImageDisk(recipe));
  ASSERT_TRUE(image.has_value());
  EXPECT_NE(image->header.find("IMD 1.18: "), std::string::npos);
  EXPECT_NE(image->header.find("two tracks"), std::string::npos);
  ASSERT_EQ(image->disk.tracks.size(), 2u);
  const auto& sectors = image->disk.tracks[0].sectors;
  ASSERT_EQ(sectors.size(), 9u);
  // Indexed by record type: 0 has no data, 1 to 4 are stored, normal or deleted, and 5 to 8 were
  // read with an error. Deleted data counts as stored, as it does for TeleDisk.
  const S expected[] = {S::NoData, S::Stored, S::Stored, S::Stored, S::Stored,
                        S::ReadWithError, S::ReadWithError, S::ReadWithError, S::ReadWithError};
  for (uint8_t type = 0; type <= 8; ++type) {
    const RecordedSector& s = sectors[type];
    EXPECT_EQ(s.soundness, expected[type]) << int{type};
    EXPECT_EQ(s.cylinder, 7) << int{type};
    EXPECT_EQ(s.head, 1) << int{type};
    // The maps change only the IDs; the physical position stays that of the track.
    EXPECT_EQ(s.physicalCylinder, 0) << int{type};
    EXPECT_EQ(s.sector, type + 1) << int{type};
    if (type != 0) {
      const size_t bytes = type == 8 ? 256 : 512;
      EXPECT_EQ(s.data, std::vector<uint8_t>(bytes, static_cast<uint8_t>(type == 8 ? 0x88 : 0x80 + type)))
          << int{type};
    }
  }
  // Without maps the track's own cylinder and head are the IDs.
  const RecordedSector& plain = image->disk.tracks[1].sectors.at(0);
  EXPECT_EQ(plain.cylinder, 2);
  EXPECT_EQ(plain.head, 1);
  EXPECT_FALSE(image->disk.cut);
}

TEST(ImageDiskParserTest, CutRecordsAndRecordsThatCannotBe) {
  ImageDiskRecipe recipe;
  recipe.tracks.push_back(ContainerTrack{0, 0, {sectorOf(1, 1), sectorOf(2, 2)}});
  recipe.tracks.push_back(ContainerTrack{1, 0, {sectorOf(1, 3)}});
  recipe.tracks[1].sectors[0].recordType = 2;
  const auto file = writeImageDisk(recipe);
  const size_t commentEnd = static_cast<size_t>(std::find(file.begin(), file.end(), 0x1A) - file.begin());
  // After the 1Ah that ends the comment come 5 header bytes, 2 sector numbers, and two records of
  // one type byte and 512 data bytes each.
  const size_t firstTrackEnd = commentEnd + 1 + 5 + 2 + 2 * 513;
  for (size_t length = commentEnd + 1; length <= file.size(); ++length) {
    const auto image = parseImageDisk(std::span(file).first(length));
    ASSERT_TRUE(image.has_value()) << length;
    // ImageDisk has no end mark, so a file cut exactly between two tracks looks complete. Only a
    // cut inside a track can be noticed, unlike in TeleDisk, where each shorter length is.
    const bool atBoundary = length == commentEnd + 1 || length == firstTrackEnd || length == file.size();
    EXPECT_EQ(image->disk.cut, !atBoundary) << length;
  }
  // A mode beyond 5, a head beyond 1, a record type beyond 8, a size code
  // that names no size before a record that needs one.
  for (const auto& [at, value] : std::vector<std::pair<size_t, uint8_t>>{
           {commentEnd + 1, 6}, {commentEnd + 3, 2}, {commentEnd + 8, 9}, {commentEnd + 5, 7}}) {
    // Each round damages a fresh copy. Counted from the end of the comment, byte 1 is the mode, 3
    // the head, 5 the size code and 8 the type of the first record, after the two sector numbers.
    auto broken = file;
    broken.at(at) = value;
    const auto image = parseImageDisk(broken);
    // The file is still an ImageDisk image, since its header was read; a track that cannot be only
    // ends it there, as a cut would.
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->disk.cut) << at;
  }
  // The signature alone is not enough: the comment has to be closed by 1Ah. The next line has the
  // 1Ah but a wrong third letter.
  EXPECT_FALSE(parseImageDisk(std::vector<uint8_t>{'I', 'M', 'D', ' ', '1'}).has_value());
  EXPECT_FALSE(parseImageDisk(std::vector<uint8_t>{'I', 'M', 'X', ' ', 0x1A}).has_value());
}

}  // namespace
}  // namespace flopex
