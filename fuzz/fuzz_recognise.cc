// Recognition and geometry of every format, in the registry's probe order,
// then the tables and every cluster number of the disk through the chosen
// reader, then release; and the same under each forced code. The readers
// keep their state from one recognition to the next, as in a batch run.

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
#include "platform/console.h"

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
void convertSectors(RunState& run, FormatHandler& handler, const std::string& name, size_t budget) {
  ReaderContext context = run.readerContext();
  const ImageFile image(run.host.images, name);
  const auto stored = handler.storedSectors(context, run.layout, image.handle());
  if (!stored || stored->sectorBytes == 0) return;
  const uint32_t count = std::max<uint32_t>(stored->count, run.layout.geometry.totalSectors);
  constexpr uint32_t kLongestRange = 17;
  std::vector<uint8_t> sectors(size_t{kLongestRange} * stored->sectorBytes);
  size_t asked = 0;
  for (uint32_t first = 0, length = 1; first < count && asked < budget;
       first += length, length = length % kLongestRange + 1) {
    const uint32_t range = std::min(length, count - first);
    handler.readSectorRange(context, run.layout, image.handle(), first, range,
                            std::span(sectors).first(size_t{range} * stored->sectorBytes));
    asked += size_t{range} * stored->sectorBytes;
  }
}

void exerciseReader(RunState& run, const std::string& name, FormatCode code, size_t budget) {
  FormatHandler& handler = run.registry.handler(code);
  ReaderContext context = run.readerContext();
  {
    ImageTables tables;
    if (handler.loadTables(context, name, run.layout, tables)) {
      const DiskGeometry& g = run.layout.geometry;
      fuzz::require(tables.fatCopy.size() >= tables.fatBytes, "FAT copy shorter than fatBytes");
      fuzz::require(tables.rootCopy.size() >= tables.rootBytes, "root copy shorter than rootBytes");
      fuzz::require(tables.clusterBuffer.size() >= tables.clusterBytes,
                    "cluster buffer shorter than clusterBytes");
      listRoot(run, tables);
      const ImageFile image(run.host.images, name);
      FatChain chain(g, tables);
      size_t asked = 0;
      for (uint32_t c = 2; c <= kLastClusterNumber && asked < budget; ++c) {
        const auto cluster = static_cast<uint16_t>(c);
        const size_t before = tables.clusterBuffer.size();
        handler.readCluster(context, run.layout, image.handle(), chain.position(cluster),
                            chain.firstSector(cluster), tables);
        chain.successor(cluster);
        asked += std::max<size_t>(before, 1);
      }
    }
    convertSectors(run, handler, name, budget);
    handler.release(context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryDosServices dos;
  fuzz::putImage(dos, data, size);
  Console console(dos);
  RunState run(dos, console, formatTable());

  std::string name = fuzz::kImageName;
  const FormatCode found = recogniseImage(run, name);
  fuzz::require(found == kNotAnImage || run.registry.isCode(found),
                "recognition gave a code beyond the table");
  if (found != kNotAnImage) exerciseReader(run, name, found, kRecognisedBudget);
  const int32_t searched = [&] {
    ReaderContext context = run.readerContext();
    return searchBootSector(context, name);
  }();

  for (FormatCode forced = kFirstFormat; forced <= run.registry.lastCode(); ++forced) {
    run.options.formatForced = true;
    run.options.forcedFormat = forced;
    // Code 15 reads the boot sector where the search found one.
    run.options.headSize = std::max(searched, 0);
    std::string forcedName = fuzz::kImageName;
    const FormatCode code = recogniseImage(run, forcedName);
    fuzz::require(code == forced, "a forced code was not taken");
    exerciseReader(run, forcedName, code, kForcedBudget);
  }
  fuzz::require(dos.openHandles() == 0, "a handle was left open");
  fuzz::require(dos.handleMisuses() == 0, "a handle was used that was not open");
  fuzz::require(dos.created().empty(), "recognition created something");
  return 0;
}
