#include "core/volume_label.h"

#include <string>

#include "platform/runtime_error.h"

namespace flopex {

namespace {

void failList(const char* operation) {
  throw RuntimeError(kRuntimeDiskWriteError, std::string(operation) + " " + kVolumeListName);
}

bool writeText(DosServices& dos, Handle file, const std::string& line) {
  return dos.write(file, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// DISKVOL.TXT, created anew with its heading, or (in batch mode, when it is
// there) opened for appending.
Handle openVolumeList(RunState& run, Handle directory) {
  if (run.options.batchMode && run.dos.entryExists(directory, kVolumeListName)) {
    const Opened list = run.dos.openAppend(directory, kVolumeListName);
    if (!list.ok()) failList("append");
    return list.handle;
  }
  const Opened list = run.dos.createFile(directory, kVolumeListName);
  if (!list.ok()) failList("create");
  if (!writeText(run.dos, list.handle, "Disk Vol:\r\n")) failList("write");
  return list.handle;
}

}  // namespace

void recordVolumeLabel(RunState& run, Handle directory, const DirectoryEntry& entry) {
  const std::string label = entry.label();
  if (run.targetIsDiskette || run.options.setVolumeLabel) {
    // Where the host cannot set the drive's label, the list keeps it.
    if (run.dos.writeDriveLabel('C', label)) return;
  }
  const Handle list = openVolumeList(run, directory);
  // The label keeps the diskette's own bytes: the list is a DOS text file.
  if (!writeText(run.dos, list, "    " + label + "\r\n")) failList("write");
  if (!run.dos.close(list)) failList("close");
}

}  // namespace flopex
