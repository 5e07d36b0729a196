// The walk with /U over an image on an in-memory disk, every cluster read
// watched at the reader: with and without /G, with and without /W, no
// data cluster is read twice (neither by the recovery nor by the live
// walk, whose clusters the recovery must never take again), and every read
// is of a data cluster of the diskette, inside its data area. A broken
// promise aborts.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fat_chain.h"
#include "core/image_recognition.h"
#include "core/run_state.h"
#include "core/tree_expansion.h"
#include "formats/format_table.h"
#include "fuzz/fuzz_support.h"
#include "dos/console.h"
#include "dos/runtime_error.h"

namespace {

using namespace flopex;

constexpr const char* kTarget = "C:\\OUT";
constexpr int32_t kFreeSpace = 4 << 20;

// A format's reader with every cluster read checked on its way through.
class WatchedReader : public FormatHandler {
 public:
  explicit WatchedReader(std::unique_ptr<FormatHandler> inner) : inner_(std::move(inner)) {}

  bool probe(ReaderContext& context, const std::string& name) override {
    return inner_->probe(context, name);
  }
  bool readGeometry(ReaderContext& context, const std::string& name, ImageLayout& layout) override {
    return inner_->readGeometry(context, name, layout);
  }
  DiskType diskType(ReaderContext& context, const std::string& name,
                    const ImageLayout& layout) override {
    return inner_->diskType(context, name, layout);
  }
  bool release(ReaderContext& context) override { return inner_->release(context); }

 protected:
  bool loadLayoutTables(ReaderContext& context, const std::string& name, const ImageLayout& layout,
                        ImageTables& tables) override {
    // A new image: nothing of it read yet.
    read_.reset();
    return inner_->loadTables(context, name, layout, tables);
  }
  bool readLayoutCluster(ReaderContext& context, const ImageLayout& layout, Handle file,
                         int32_t position, uint16_t firstSector, ImageTables& tables) override {
    check(layout, tables, position, firstSector);
    return inner_->readCluster(context, layout, file, position, firstSector, tables);
  }
  std::optional<StoredSectors> layoutStoredSectors(ReaderContext& context, const ImageLayout& layout,
                                                   Handle file) override {
    return inner_->storedSectors(context, layout, file);
  }
  bool readLayoutSectorRange(ReaderContext& context, const ImageLayout& layout, Handle file,
                             uint32_t first, uint32_t count, std::span<uint8_t> dest) override {
    return inner_->readSectorRange(context, layout, file, first, count, dest);
  }

 private:
  // The read must be of one data cluster, and of one not read before.
  void check(const ImageLayout& layout, const ImageTables& tables, int32_t position,
             uint16_t firstSector) {
    const FatChain chain(layout.geometry, tables);
    fuzz::require(tables.clusterBytes != 0, "a cluster read with no cluster size");
    // Positions wrap at 32 bits, as the walk computes them.
    const uint32_t offset = static_cast<uint32_t>(position) - static_cast<uint32_t>(tables.dataOffset);
    fuzz::require(offset % tables.clusterBytes == 0, "a read that is no cluster's");
    const uint32_t number = offset / tables.clusterBytes + 2;
    fuzz::require(number <= 0xFFF && chain.isDataCluster(static_cast<uint16_t>(number)),
                  "a read outside the data area: cluster " + std::to_string(number));
    const auto cluster = static_cast<uint16_t>(number);
    fuzz::require(chain.position(cluster) == position && chain.firstSector(cluster) == firstSector,
                  "a read that is no cluster's");
    fuzz::require(!read_.test(cluster), "cluster " + std::to_string(cluster) + " read twice");
    read_.set(cluster);
  }

  std::unique_ptr<FormatHandler> inner_;
  std::bitset<4096> read_;
};

// The product's format table, every reader watched.
constexpr size_t kMostFormats = 32;

template <size_t Index>
std::unique_ptr<FormatHandler> makeWatched() {
  return std::make_unique<WatchedReader>(formatTable()[Index].make());
}

template <size_t... Index>
std::vector<FormatRow> watchedTable(std::index_sequence<Index...>) {
  constexpr std::unique_ptr<FormatHandler> (*makers[])() = {makeWatched<Index>...};
  std::vector<FormatRow> rows(formatTable().begin(), formatTable().end());
  fuzz::require(rows.size() <= kMostFormats, "more formats than the fuzz target watches");
  for (size_t i = 0; i < rows.size(); ++i) rows[i].make = makers[i];
  return rows;
}

void expandWatched(const uint8_t* data, size_t size, bool ignoreErrors, bool windowsNames) {
  MemoryDosServices dos;
  fuzz::putImage(dos, data, size);
  dos.addDirectory(kTarget);
  dos.setFreeSpace(kFreeSpace);
  Console console(dos);
  const std::vector<FormatRow> rows = watchedTable(std::make_index_sequence<kMostFormats>());
  RunState run(dos, console, rows);
  run.options.recoverDeleted = true;
  run.options.ignoreErrors = ignoreErrors;
  run.options.windowsNames = windowsNames;
  std::string name = fuzz::kImageName;
  const FormatCode code = recogniseImage(run, name);
  if (code == kNotAnImage) return;
  try {
    expandImage(run, name, kTarget, code);
  } catch (const RuntimeError&) {
    // A fatal stop is an honest end; what was read before it was checked.
  }
  fuzz::require(dos.openHandles() == 0, "a handle was left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  expandWatched(data, size, true, false);
  expandWatched(data, size, false, false);
  expandWatched(data, size, true, true);
  return 0;
}
