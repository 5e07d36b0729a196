#pragma once
// The expansion of one image: its FAT12 tree walked depth-first, every
// subdirectory made and every file written with its bytes, date, time and
// attributes, volume labels recorded.

#include <string>
#include <vector>

#include "core/damage_report.h"
#include "core/disk_image.h"
#include "core/expand_result.h"
#include "core/recovery_lines.h"
#include "core/run_state.h"
#include "core/walk_report.h"

namespace flopex {

// Deepest subdirectory level that is made; a deeper one cannot be created,
// as no DOS path could name it.
inline constexpr int kMaxDirectoryDepth = 32;

// What one expansion tells its caller.
struct ExpansionOutcome {
  ExpandResult result = ExpandResult::ImageBad;
  // Files and directories written whose date, time or read-only bit the
  // host refused to set: their bytes are all there, their dates are not.
  uint32_t undatedEntries = 0;
  // What holds damage: unsound sectors, and with /G broken chains.
  DamageReport damage{};
  // With /U: what became of each deleted entry met, in order.
  std::vector<RecoveryLine> recoveryLines{};
};

// `report`, where given, hears of every file and directory the walk takes up.
ExpansionOutcome expandImage(RunState& run, DiskImage& image, const std::string& imageName,
                             const std::string& target, WalkReport* report = nullptr);

// The same walk, reading and hashing every file and writing nothing: the
// catalogue of /I with a manifest.
ExpansionOutcome catalogueTree(RunState& run, DiskImage& image, const std::string& imageName,
                               WalkReport& report);

}  // namespace flopex
