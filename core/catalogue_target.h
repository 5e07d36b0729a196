#pragma once
// A tree that takes every directory and file and keeps nothing. The walk
// of a catalogue (/I with a manifest) writes through it, so that every
// file is read and hashed as for an expansion and no byte reaches the host.

#include "platform/target_tree.h"

namespace flopex {

class CatalogueTarget : public TargetTree, public TargetFiles {
 public:
  Opened openDirectory(std::string_view) override { return taken(); }
  Opened enterDirectory(Handle, const TargetName&) override { return taken(); }
  Opened makeDirectory(Handle, const TargetName&) override { return taken(); }
  bool closeDirectory(Handle) override { return true; }
  bool setDirectoryTime(Handle, uint16_t, uint16_t) override { return true; }
  // Nothing stands there, so no question is ever asked.
  bool entryExists(Handle, const TargetName&) override { return false; }
  void setDirectoryAttributes(Handle, uint8_t) override {}
  int32_t freeSpace(Handle) override { return kMostFreeSpace; }
  bool writeDriveLabel(Handle, std::string_view, CodePage) override { return true; }

  Opened createFile(Handle, const TargetName&) override { return taken(); }
  Opened openAppend(Handle, const TargetName&) override { return taken(); }
  bool write(Handle, std::span<const uint8_t>) override { return true; }
  bool setFileTime(Handle, uint16_t, uint16_t) override { return true; }
  bool setFileAttributes(Handle, uint8_t) override { return true; }
  bool closeFile(Handle) override { return true; }

 private:
  Opened taken() { return Opened{++lastHandle_, DosError::None}; }
  Handle lastHandle_ = 0;
};

}  // namespace flopex
