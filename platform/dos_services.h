#pragma once
// The services the program asks of its host, in the program's DOS view:
// DOS paths (drive letter, "\" or "/"), 8.3 names, DOS error numbers,
// code-page bytes. One implementation per host family stands behind it
// (posix_services.h, windows_services.h; host.h picks the one built for);
// tests and fuzz targets put fakes in its place.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"

namespace flopex {

// DOS error numbers; every host error maps to the nearest one.
enum class DosError : uint16_t {
  None = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidDrive = 15,
  ReadFault = 100,
  WriteFault = 101,  // also a full disk
  WriteProtected = 150,
};

// A file or directory the services hold open for the caller.
using Handle = int;
inline constexpr Handle kNoHandle = -1;

struct Opened {
  Handle handle = kNoHandle;
  DosError error = DosError::None;
  bool ok() const { return handle != kNoHandle; }
};

// Device information bits of a handle, as DOS reports them.
inline constexpr uint16_t kDeviceCharacter = 0x80;
inline constexpr uint16_t kDeviceConsoleOutput = 0x02;

// Which file a handle or a path stands for: two names of one file have
// the same identity.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The key code readKey gives when no keyboard can be reached.
inline constexpr int kNoKeyboard = -1;

class DosServices {
 public:
  virtual ~DosServices() = default;

  // --- Files read by DOS path (images, tests of existence) ---
  // Only regular files and block devices open; opening never blocks.
  virtual Opened openRead(std::string_view path) = 0;
  // Reads exactly buffer.size() bytes; a short read is a failure.
  virtual bool read(Handle file, std::span<uint8_t> buffer) = 0;
  // Reads what there is, up to buffer.size(); -1 on an error.
  virtual int32_t readUpTo(Handle file, std::span<uint8_t> buffer) = 0;
  virtual bool seek(Handle file, int32_t position) = 0;
  // Exactly buffer.size() bytes at a position; where the file position is
  // afterwards is not said, so sequential reads start with a seek.
  virtual bool readAt(Handle file, int32_t position, std::span<uint8_t> buffer) {
    return position >= 0 && seek(file, position) && read(file, buffer);
  }
  // File length in bytes, or -1.
  virtual int32_t fileSize(Handle file) = 0;
  virtual bool close(Handle file) = 0;

  // --- The tree being written: names are entries of a held directory ---
  // A name is one DOS name ("README  .TXT" keeps the blanks of its 8.3
  // fields); it is mapped to the host's charset and may never be more than
  // one component. A long file name comes as host text already, marked
  // (long_name_text.h). Symbolic links are never followed for such names.
  virtual Opened openDirectory(std::string_view path) = 0;
  virtual Opened enterDirectory(Handle parent, std::string_view name) = 0;
  virtual Opened makeDirectory(Handle parent, std::string_view name) = 0;
  virtual bool closeDirectory(Handle directory) = 0;
  virtual bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) = 0;
  // Is there an entry of that name (of any kind)?
  virtual bool entryExists(Handle directory, std::string_view name) = 0;
  // Creates or truncates a regular file for writing.
  virtual Opened createFile(Handle directory, std::string_view name) = 0;
  // Opens an existing regular file for appending.
  virtual Opened openAppend(Handle directory, std::string_view name) = 0;
  virtual bool write(Handle file, std::span<const uint8_t> data) = 0;
  virtual bool setFileTime(Handle file, uint16_t time, uint16_t date) = 0;
  // Attribute byte of a file being written (01h read-only, 02h hidden,
  // 04h system, 20h archive). False when the read-only bit could not be
  // given; hidden, system and archive are kept where the host can keep
  // them, and their failure is not reported.
  virtual bool setFileAttributes(Handle file, uint8_t attributes) = 0;
  // The same for an existing file of a held directory, by name.
  virtual void setAttributes(Handle directory, std::string_view name, uint8_t attributes) = 0;
  // Free bytes for the file system holding the directory, at most
  // 2,147,483,647; -1 when unknown.
  virtual int32_t freeSpace(Handle directory) = 0;
  // Sets the volume label of the drive whose root the held directory is;
  // false where it is no such root or the host cannot set the label.
  virtual bool writeDriveLabel(Handle directory, std::string_view label) = 0;

  // --- A whole file written under a temporary name, then put in place ---
  // Paths resolve as for openRead; the name the file finally gets is the
  // path's last component.
  virtual std::optional<FileIdentity> fileIdentity(Handle file) = 0;
  // The entry a path names (the file a link leads to, or the link itself
  // where it leads nowhere); nullopt where there is no entry.
  virtual std::optional<FileIdentity> pathIdentity(std::string_view path) = 0;
  // A new, empty regular file for writing, under a name of its own in the
  // directory of the path's last component; never made through a link.
  virtual Opened createTemporaryFile(std::string_view finalPath) = 0;
  // Closes the temporary file and renames it onto its final path, replacing
  // what is there; on any failure it is removed and the answer is false.
  virtual bool commitTemporaryFile(Handle file) = 0;
  // Closes and removes a temporary file.
  virtual void discardTemporaryFile(Handle file) = 0;
  // Gives the file being written the modification time of another.
  virtual bool copyModificationTime(Handle from, Handle to) = 0;

  // --- Paths ---
  // "C:\DIR\NAME" form of a path: drive, . and .. resolved, each component
  // spelt as the host spells its entry, or as typed where there is none.
  virtual std::optional<std::string> fullPath(std::string_view path) = 0;
  virtual std::string currentDirectory() = 0;
  virtual bool directoryExists(std::string_view path) = 0;
  // Makes the last component of the path (one level only).
  virtual bool makeDirectoryPath(std::string_view path) = 0;
  // Names of the non-directories that the pattern matches, in byte order.
  virtual std::vector<std::string> findFiles(std::string_view pattern) = 0;
  // Is an argument that begins with "/" a host path rather than an option?
  virtual bool hostPathExists(std::string_view hostText) = 0;

  // --- Console and machine ---
  virtual void writeOutput(std::string_view bytes) = 0;
  // False when the bytes could not be delivered.
  virtual bool flushOutput() = 0;
  virtual uint16_t outputDeviceInfo() = 0;
  // One key, 8-bit code (function and cursor keys give 0); kNoKeyboard
  // when there is no terminal.
  virtual int readKey() = 0;
  // Carriage return, then erase to the end of the line on a terminal.
  virtual void clearLine() = 0;
  // Does the host's message locale ask for Chinese?
  virtual bool localePrefersChinese() = 0;
  virtual HostCharset hostCharset() = 0;
  // Code page of names read from a diskette (follows the message language).
  virtual void setDiskNameCodePage(CodePage page) = 0;
};

}  // namespace flopex
