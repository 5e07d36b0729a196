// Recognition and geometry of every format, in the registry's probe order,
// then the tables, every cluster number of the disk and the plain image's
// sectors through the image the chosen format opened; and the same under
// each forced code. The previous layout is kept from one recognition to
// the next, as in a batch run.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/fat_chain.h"
#include "core/image_file.h"
#include "core/image_listing.h"
#include "core/image_recognition.h"
#include "core/run_state.h"
#include "formats/boot_sector_search.h"
#include "formats/format_table.h"
#include "fuzz/fuzz_support.h"
#include "dos/console.h"

namespace {

using namespace flopex;

constexpr uint16_t kLastClusterNumber = 0xFFF;
// Cluster bytes one reader may be asked for per input. A hostile geometry
// makes clusters of up to 255 sectors; past this the rest of the numbers
// would only repeat the same copies.
constexpr size_t kRecognisedBudget = size_t{8} << 20;
constexpr size_t kForcedBudget = size_t{256} << 10;

// What a conversion to a plain image reads: every sector the container
// stores or the boot sector counts, in ranges of changing length.
void convertSectors(DiskImage& image, size_t budget) {
  const auto stored = image.storedSectors();
  if (!stored || stored->sectorBytes == 0) return;
  fuzz::require(stored->sectorBytes == image.sectorBytes(), "stored sectors of another size");
  const uint32_t count = std::max<uint32_t>(stored->count, image.layout().geometry.totalSectors);
  constexpr uint32_t kLongestRange = 17;
  std::vector<uint8_t> sectors(size_t{kLongestRange} * stored->sectorBytes);
  std::vector<SectorSoundness> soundness(kLongestRange);
  size_t asked = 0;
  for (uint32_t first = 0, length = 1; first < count && asked < budget;
       first += length, length = length % kLongestRange + 1) {
    const uint32_t range = std::min(length, count - first);
    const bool all = image.readSectors(first, std::span(sectors).first(size_t{range} * stored->sectorBytes),
                                       std::span(soundness).first(range));
    const bool eachDelivered = std::all_of(soundness.begin(), soundness.begin() + range, delivered);
    fuzz::require(all == eachDelivered, "readSectors' answer and its sectors' soundness disagree");
    asked += size_t{range} * stored->sectorBytes;
  }
}

void exerciseImage(RunState& run, DiskImage& image, size_t budget) {
  if (const ImageTables* tables = image.tables()) {
    const DiskGeometry& g = image.layout().geometry;
    fuzz::require(tables->fatCopy.size() >= tables->fatBytes, "FAT copy shorter than fatBytes");
    fuzz::require(tables->rootCopy.size() >= tables->rootBytes, "root copy shorter than rootBytes");
    fuzz::require(tables->clusterReadBytes >= tables->clusterBytes,
                  "cluster reads shorter than clusterBytes");
    listRoot(run, *tables, g.rootEntries);
    FatChain chain(g, *tables);
    std::vector<uint8_t> cluster(tables->clusterReadBytes);
    size_t asked = 0;
    for (uint32_t c = 2; c <= kLastClusterNumber && asked < budget; ++c) {
      const auto number = static_cast<uint16_t>(c);
      image.readCluster(chain.place(number), cluster);
      chain.successor(number);
      asked += std::max<size_t>(cluster.size(), 1);
    }
  }
  convertSectors(image, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryHost dos;
  fuzz::putImage(dos, data, size);
  Console console(dos);
  RunState run(dos, console, formatTable());

  std::string name = fuzz::kImageName;
  if (const auto found = recogniseImage(run, name)) {
    fuzz::require(run.registry.isCode(found->code()), "recognition gave a code beyond the table");
    exerciseImage(run, *found, kRecognisedBudget);
  }
  const int32_t searched = [&] {
    ImageFile file(dos, name);
    return searchBootSector(file);
  }();

  for (FormatCode forced = kFirstFormat; forced <= run.registry.lastCode(); ++forced) {
    run.options.formatForced = true;
    run.options.forcedFormat = forced;
    // Code 15 reads the boot sector where the search found one.
    run.options.headSize = std::max(searched, 0);
    std::string forcedName = fuzz::kImageName;
    const auto image = recogniseImage(run, forcedName);
    fuzz::require(image && image->code() == forced, "a forced code was not taken");
    exerciseImage(run, *image, kForcedBudget);
  }
  fuzz::require(dos.openHandles() == 0, "a handle was left open");
  fuzz::require(dos.handleMisuses() == 0, "a handle was used that was not open");
  fuzz::require(dos.created().empty(), "recognition created something");
  return 0;
}
