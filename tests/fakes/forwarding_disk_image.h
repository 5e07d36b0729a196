#pragma once
// A recognised image wrapped by a test or fuzz target: every call goes to
// the image recognition opened, so that a wrapper overrides only the reads
// it watches or changes.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/disk_image.h"

namespace flopex {

class ForwardingDiskImage : public DiskImage {
 public:
  ForwardingDiskImage(std::unique_ptr<DiskImage> inner, const std::string& name)
      : DiskImage(ImageFile(inner->file().files(), name), OpenRequest{inner->code(), 0},
                  inner->layout()),
        inner_(std::move(inner)) {}

  uint32_t sectorBytes() const override { return inner_->sectorBytes(); }
  std::optional<StoredSectors> storedSectors() override { return inner_->storedSectors(); }
  bool readSectors(uint32_t first, std::span<uint8_t> dest,
                   std::span<SectorSoundness> soundness) override {
    return inner_->readSectors(first, dest, soundness);
  }
  bool readCluster(const ClusterPlace& place, std::span<uint8_t> dest) override {
    return inner_->readCluster(place, dest);
  }

 protected:
  bool readGeometry() override { return true; }
  DiskType findDiskType() override { return inner_->diskType(); }
  bool loadTables(ImageTables& tables) override {
    const ImageTables* inner = inner_->tables();
    if (inner == nullptr) return false;
    tables = *inner;
    return true;
  }
  DiskImage& inner() { return *inner_; }

 private:
  std::unique_ptr<DiskImage> inner_;
};

}  // namespace flopex
