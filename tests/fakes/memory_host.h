#pragma once
// The DOS services over a disk held in memory, for tests and fuzz targets:
// no host file is read or written. Files are put on the disk as bytes by
// DOS path; what the program then makes (directories, files, their bytes,
// dates and attributes) stays in the same in-memory tree, and every create
// is recorded so that a checker can see where it went and under what name.
//
// It answers as the POSIX layer does: the whole disk is drive C:, "\" and
// "/" both separate, every component resolves to the entry of exactly that
// name, else to the lowest entry (in byte order) that matches it ignoring
// the case of a to z, else stays as given. A name from a diskette is
// trimmed, mapped to the host charset and refused unless it is one safe
// component, exactly as there. There is no keyboard, the locale is not
// Chinese, and standard output is captured.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host_services.h"

namespace flopex {

// One entry of the in-memory disk.
struct MemoryEntry {
  enum class Kind { File, Directory, Special };  // Special: a FIFO or device

  Kind kind = Kind::File;
  std::string name;  // host name; "" for the root
  MemoryEntry* parent = nullptr;
  std::vector<uint8_t> bytes;
  bool dated = false;
  uint16_t time = 0;
  uint16_t date = 0;
  uint8_t attributes = 0;  // as last set; only the read-only bit has an effect
  bool readOnly = false;
  // Children by host name (byte order), and the lowest name per folding.
  std::map<std::string, std::unique_ptr<MemoryEntry>> children;
  std::map<std::string, std::string> byFoldedName;

  bool isDirectory() const { return kind == Kind::Directory; }
  bool isFile() const { return kind == Kind::File; }
  // The path from the root, one host name per component.
  std::vector<std::string> components() const;
  // "C:\NAME\NAME", the names as the host holds them.
  std::string path() const;
};

class MemoryHost : public AllHostSeams {
 public:
  // What the program made or changed in the tree.
  struct Created {
    enum class Kind { Directory, File, Append };
    Kind kind;
    std::vector<std::string> components;  // host names from the root
    std::string path;                     // the same as "C:\A\B"
  };

  MemoryHost();
  ~MemoryHost() override;
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // --- Setting up the disk (not counted as calls, not recorded) ---
  // Puts a file on the disk, replacing one of that name; a relative path
  // lies in the current directory. Missing directories on the way are made.
  void addFile(std::string_view path, std::vector<uint8_t> bytes);
  void addDirectory(std::string_view path);
  // An entry that is neither file nor directory (a FIFO, a device).
  void addSpecial(std::string_view path);
  // Makes a file put there read-only (or writable again), as its user could.
  void setReadOnly(std::string_view path, bool readOnly);
  // The current directory; it must exist. "C:\" at first.
  void setCurrentDirectory(std::string_view path);
  // Free bytes of the disk; every byte written takes one of them, and a
  // write that does not fit writes what fits and fails, as a full disk does.
  // -1: a disk that cannot tell its free space (freeSpace answers -1) and
  // takes every byte written.
  void setFreeSpace(int32_t bytes) {
    freeSpaceKnown_ = bytes >= 0;
    freeBytes_ = freeSpaceKnown_ ? bytes : INT64_MAX / 2;
  }
  void setHostCharset(HostCharset charset) { charset_ = charset; }
  // Every readUpTo delivers at most this many bytes (0: no cap), as an
  // unpleasant host may: an exact read then takes many calls, and a reader
  // that takes one short answer for the whole shows it.
  void capReadsAt(size_t bytes) { readCap_ = bytes; }
  void setOutputDeviceInfo(uint16_t info) { outputInfo_ = info; }

  // --- What the program did ---
  const std::vector<Created>& created() const { return created_; }
  // Every call of a host seam's operation.
  uint64_t callCount() const { return calls_; }
  // Names from a diskette that were refused as not one safe component.
  uint64_t refusedNames() const { return refused_; }
  // Calls with a handle that was not open, or not open as what the call needs.
  uint64_t handleMisuses() const { return misuses_; }
  // Handles of every kind still open.
  size_t openHandles() const { return files_.size() + directories_.size(); }
  uint64_t bytesWritten() const { return bytesWritten_; }
  // Captured standard output (its first kOutputKept bytes) and its length.
  const std::string& output() const { return output_; }
  uint64_t outputBytes() const { return outputBytes_; }
  static constexpr size_t kOutputKept = 1 << 20;
  // The entry at a path, resolved as the program's paths are; nullptr when none.
  const MemoryEntry* find(std::string_view path) const;
  const MemoryEntry& root() const { return *root_; }

  // --- The host seams ---
  Opened openRead(std::string_view path) override;
  bool read(Handle file, std::span<uint8_t> buffer) override;
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override;
  bool seek(Handle file, int32_t position) override;
  int32_t fileSize(Handle file) override;
  bool close(Handle file) override;

  Opened openDirectory(std::string_view path) override;
  Opened enterDirectory(Handle parent, const TargetName& name) override;
  Opened makeDirectory(Handle parent, const TargetName& name) override;
  bool closeDirectory(Handle directory) override;
  bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) override;
  void setDirectoryAttributes(Handle directory, uint8_t attributes) override;
  bool entryExists(Handle directory, const TargetName& name) override;
  Opened createFile(Handle directory, const TargetName& name) override;
  Opened openAppend(Handle directory, const TargetName& name) override;
  bool write(Handle file, std::span<const uint8_t> data) override;
  bool setFileTime(Handle file, uint16_t time, uint16_t date) override;
  bool closeFile(Handle file) override { return close(file); }
  bool setFileAttributes(Handle file, uint8_t attributes) override;
  int32_t freeSpace(Handle directory) override;
  bool writeDriveLabel(Handle directory, std::string_view label, CodePage page) override;

  std::optional<FileIdentity> fileIdentity(Handle file) override;
  Opened holdOutputDirectory(std::string_view finalPath) override;
  OutputEntry outputEntry(Handle directory) override;
  Opened createTemporaryFile(Handle directory) override;
  CommitResult commitTemporaryFile(Handle file, const std::optional<FileIdentity>& replacing) override;
  void discardTemporaryFile(Handle file) override;
  void releaseOutputDirectory(Handle directory) override;
  bool copyModificationTime(Handle from, Handle to) override;

  std::optional<std::string> fullPath(std::string_view path) override;
  std::string currentDirectory() override;
  bool directoryExists(std::string_view path) override;
  bool makeDirectoryPath(std::string_view path) override;
  std::vector<std::string> findFiles(std::string_view pattern) override;
  bool hostPathExists(std::string_view hostText) override;
  std::string hostPathText(std::string_view path) override;

  void writeOutput(std::string_view bytes) override;
  bool flushOutput() override;
  uint16_t outputDeviceInfo() override;
  int readKey() override;
  void clearLine() override;
  bool localePrefersChinese() override;
  HostCharset hostCharset() override;
  bool takesName(std::string_view hostName) override;
  std::string sameNameKey(std::string_view hostName, CodePage namePage) override;

 private:
  size_t readCap_ = 0;
  struct OpenFile {
    MemoryEntry* entry;
    bool writing;
    bool created;  // by createFile: its attributes may be set by handle
    size_t position;
  };

  // The entry a path names; nullptr when a component is missing or a
  // non-directory stands on the way. error tells which.
  MemoryEntry* resolve(std::string_view path, DosError& error) const;
  // The directory a path's last component lies in, and that component.
  MemoryEntry* resolveParent(std::string_view path, std::string& last, DosError& error) const;
  // Host name of a DOS name inside a directory: trimmed, mapped, resolved
  // by case; "" when the name is not one safe component.
  std::string resolveEntry(MemoryEntry& directory, const TargetName& name);
  MemoryEntry* heldDirectory(Handle directory);
  OpenFile* openFile(Handle file);
  MemoryEntry& addChild(MemoryEntry& directory, const std::string& name, MemoryEntry::Kind kind);
  MemoryEntry& makePath(std::string_view path);
  // Takes a child out of its directory; nullptr when there is none.
  std::unique_ptr<MemoryEntry> removeChild(MemoryEntry& directory, const std::string& name);
  void record(Created::Kind kind, const MemoryEntry& entry);
  Handle newHandle() { return nextHandle_++; }
  void count() { ++calls_; }

  std::unique_ptr<MemoryEntry> root_;
  MemoryEntry* current_;
  std::unordered_map<Handle, OpenFile> files_;
  std::unordered_map<Handle, MemoryEntry*> directories_;
  struct TemporaryFile {
    MemoryEntry* directory;
    std::string temporaryName;
    std::string finalName;
  };
  std::unordered_map<Handle, TemporaryFile> temporaries_;
  // An output's directory held, and the name the output takes in it.
  struct OutputDirectory {
    MemoryEntry* directory;
    std::string finalName;
  };
  std::unordered_map<Handle, OutputDirectory> outputDirectories_;
  unsigned temporaryCounter_ = 0;
  Handle nextHandle_ = 5;
  std::vector<Created> created_;
  uint64_t calls_ = 0;
  uint64_t refused_ = 0;
  uint64_t misuses_ = 0;
  uint64_t bytesWritten_ = 0;
  int64_t freeBytes_ = 2147483647;
  bool freeSpaceKnown_ = true;
  std::string output_;
  uint64_t outputBytes_ = 0;
  HostCharset charset_ = HostCharset::Raw;
  uint16_t outputInfo_ = 0;  // a file: the output is redirected
};

}  // namespace flopex
