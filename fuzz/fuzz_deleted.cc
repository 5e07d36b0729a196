// The walk with /U over an image on an in-memory disk, every cluster read
// watched at the image: with and without /G, with and without /W, no
// data cluster is read twice (neither by the recovery nor by the live
// walk, whose clusters the recovery must never take again), and every read
// is of a data cluster of the diskette, inside its data area. A broken
// promise aborts.

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/disk_image.h"
#include "core/fat_chain.h"
#include "core/image_recognition.h"
#include "core/run_state.h"
#include "core/tree_expansion.h"
#include "dos/console.h"
#include "dos/runtime_error.h"
#include "formats/format_table.h"
#include "fuzz/fuzz_support.h"
#include "tests/fakes/forwarding_disk_image.h"

namespace {

using namespace flopex;

constexpr const char* kTarget = "C:\\OUT";
constexpr int32_t kFreeSpace = 4 << 20;

// The image as recognition opened it, with every cluster read checked on
// its way through: it must be of one data cluster, and of one not read
// before.
class WatchedImage : public ForwardingDiskImage {
 public:
  explicit WatchedImage(std::unique_ptr<DiskImage> inner)
      : ForwardingDiskImage(std::move(inner), "") {}

  bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) override {
    check(place);
    return ForwardingDiskImage::readCluster(place, dest);
  }

 private:
  void check(const ClusterPlace& place) {
    const ImageTables* tables = inner().tables();
    fuzz::require(tables != nullptr && tables->clusterBytes != 0, "a cluster read without tables");
    const FatChain chain(layout().geometry, *tables);
    // Positions wrap at 32 bits, as the walk computes them.
    const uint32_t offset =
        static_cast<uint32_t>(place.position) - static_cast<uint32_t>(tables->dataOffset);
    fuzz::require(offset % tables->clusterBytes == 0, "a read that is no cluster's");
    const uint32_t number = offset / tables->clusterBytes + 2;
    fuzz::require(number <= 0xFFF && chain.isDataCluster(static_cast<uint16_t>(number)),
                  "a read outside the data area: cluster " + std::to_string(number));
    const auto cluster = static_cast<uint16_t>(number);
    const ClusterPlace expected = chain.place(cluster);
    fuzz::require(expected.position == place.position && expected.firstSector == place.firstSector,
                  "a read that is no cluster's");
    fuzz::require(!read_.test(cluster), "cluster " + std::to_string(cluster) + " read twice");
    read_.set(cluster);
  }

  std::bitset<4096> read_;
};

void expandWatched(const uint8_t* data, size_t size, bool ignoreErrors, bool windowsNames) {
  MemoryHost host;
  fuzz::putImage(host, data, size);
  host.addDirectory(kTarget);
  host.setFreeSpace(kFreeSpace);
  Console console(host);
  RunState run(host, console, formatTable());
  run.options.recoverDeleted = true;
  run.options.ignoreErrors = ignoreErrors;
  run.options.windowsNames = windowsNames;
  std::string name = fuzz::kImageName;
  std::unique_ptr<DiskImage> recognised = recogniseImage(run, name);
  if (!recognised) return;
  try {
    const auto image =
        DiskImage::opened(std::make_unique<WatchedImage>(std::move(recognised)));
    expandImage(run, *image, name, kTarget);
  } catch (const RuntimeError&) {
    // A fatal stop is an honest end; what was read before it was checked.
  }
  fuzz::require(host.openHandles() == 0, "a handle was left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  expandWatched(data, size, true, false);
  expandWatched(data, size, false, false);
  expandWatched(data, size, true, true);
  return 0;
}
