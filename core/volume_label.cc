#include "core/volume_label.h"

#include <string>

#include "dos/runtime_error.h"

namespace flopex {

namespace {

// The number is the DOS error of the failing call; a write or close that
// fails reports none of its own and is the disk write error, as for every
// file the program writes.
void failList(const char* operation, DosError error = DosError::None) {
  const int number = error == DosError::None ? kRuntimeDiskWriteError : static_cast<int>(error);
  throw RuntimeError(number, std::string(operation) + " " + kVolumeListName);
}

bool writeText(TargetFiles& files, Handle file, const std::string& line) {
  return files.write(file, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// The open list; given back on every way out, a fatal error included.
class VolumeList {
 public:
  explicit VolumeList(HostServices host) : host_(host) {}
  ~VolumeList() {
    if (handle_ != kNoHandle) host_.files.closeFile(handle_);
  }
  VolumeList(const VolumeList&) = delete;
  VolumeList& operator=(const VolumeList&) = delete;

  // DISKVOL.TXT, created anew with its heading, or (in batch mode, when it
  // is there) opened for appending.
  void open(bool append, Handle directory) {
    if (append && host_.tree.entryExists(directory, kVolumeListName)) {
      take(host_.files.openAppend(directory, kVolumeListName), "append");
      return;
    }
    take(host_.files.createFile(directory, kVolumeListName), "create");
    write("Disk Vol:\r\n");
  }
  void write(const std::string& line) {
    if (!writeText(host_.files, handle_, line)) failList("write");
  }
  void close() {
    const Handle handle = handle_;
    handle_ = kNoHandle;
    if (!host_.files.closeFile(handle)) failList("close");
  }

 private:
  void take(const Opened& opened, const char* operation) {
    // The number of the failing call: 150 on a read-only file system, 5 in
    // a directory that may not be written.
    if (!opened.ok()) failList(operation, opened.error);
    handle_ = opened.handle;
  }

  HostServices host_;
  Handle handle_ = kNoHandle;
};

}  // namespace

void recordVolumeLabel(RunState& run, Handle directory, const DirectoryEntry& entry) {
  const std::string label = entry.label();
  if (run.targetIsDiskette || run.options.setVolumeLabel) {
    // Where the host cannot set the target drive's label, the list keeps it.
    if (run.host.tree.writeDriveLabel(directory, label, run.options.diskPage)) return;
  }
  VolumeList list(run.host);
  list.open(run.options.batchMode, directory);
  // The label keeps the diskette's own bytes: the list is a DOS text file.
  list.write("    " + label + "\r\n");
  list.close();
}

}  // namespace flopex
