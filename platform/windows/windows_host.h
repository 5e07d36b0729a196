#pragma once
// The DOS services on Windows. The DOS view needs little translation here:
// drive letters, "\" and "/", UNC paths and case-insensitive names are the
// host's own. Every call uses the wide (UTF-16) API on the "\\?\" form of
// a full path, so deep trees never meet the 260-character limit. Names
// from a diskette are converted from their code page by the program's own
// tables; names that Windows would read as something else are refused.
//
// The methods are grouped by what their callers need, one file each:
// image files (windows_files.cc), the tree being written
// (windows_tree.cc), paths and names (windows_paths.cc), console and keys
// (windows_console.cc), clock and locale (windows_locale.cc).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host_services.h"
#include "platform/windows/windows_text.h"

namespace flopex {

// The full "\\?\" path of a DOS path, relative ones against the current
// directory, spelt as given; nullopt for what no drive or share can hold.
std::optional<std::wstring> hostPath(std::string_view path);

// Where an open file or directory is, every link resolved ("\\?\" form);
// empty when the host cannot say.
std::wstring finalPathOf(HANDLE handle);

class WindowsHost : public AllHostSeams {
 public:
  WindowsHost();
  ~WindowsHost() override;
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  // Image files.
  Opened openRead(std::string_view path) override;
  bool read(Handle file, std::span<uint8_t> buffer) override;
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override;
  bool seek(Handle file, int32_t position) override;
  int32_t fileSize(Handle file) override;
  bool close(Handle file) override;

  // The tree being written.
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
  bool setFileAttributes(Handle file, uint8_t attributes) override;
  bool closeFile(Handle file) override { return close(file); }
  int32_t freeSpace(Handle directory) override;
  bool writeDriveLabel(Handle directory, std::string_view label, CodePage page) override;

  // A whole file written under a temporary name (windows_output_file.cc).
  std::optional<FileIdentity> fileIdentity(Handle file) override;
  Opened holdOutputDirectory(std::string_view finalPath) override;
  OutputEntry outputEntry(Handle directory) override;
  Opened createTemporaryFile(Handle directory) override;
  CommitResult commitTemporaryFile(Handle file, const std::optional<FileIdentity>& replacing) override;
  void discardTemporaryFile(Handle file) override;
  void releaseOutputDirectory(Handle directory) override;
  bool copyModificationTime(Handle from, Handle to) override;

  // Paths and names.
  std::optional<std::string> fullPath(std::string_view path) override;
  std::string currentDirectory() override;
  bool directoryExists(std::string_view path) override;
  bool makeDirectoryPath(std::string_view path) override;
  std::vector<std::string> findFiles(std::string_view pattern) override;
  bool hostPathExists(std::string_view hostText) override;
  std::string hostPathText(std::string_view path) override;

  // Console and keys.
  void writeOutput(std::string_view bytes) override;
  bool flushOutput() override;
  uint16_t outputDeviceInfo() override;
  int readKey() override;
  void clearLine() override;

  // Locale.
  bool localePrefersChinese() override;
  HostCharset hostCharset() override;
  bool takesName(std::string_view hostName) override;
  std::string sameNameKey(std::string_view hostName, CodePage namePage) override;

 private:
  // A handle the program holds, with the "\\?\" path it was opened by
  // (directories: their children are named below it).
  struct HeldHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    bool directory = false;
    std::wstring finalPath;  // of a directory: where it is, links resolved
  };

  Handle hold(HANDLE handle, std::wstring path, bool directory);
  HANDLE native(Handle held) const;
  const HeldHandle* heldDirectory(Handle directory) const;
  // The "\\?\" path of a DOS name inside a held directory, or "" when the
  // name is not one component Windows reads as that name.
  std::wstring entryPath(Handle directory, const TargetName& entry) const;
  // Opens an entry of a held directory without following a reparse point;
  // INVALID_HANDLE_VALUE when what stands there is not of the kind wanted
  // or is not the entry itself.
  HANDLE openEntry(Handle directory, const std::wstring& path, DWORD access, bool wantDirectory,
                   DWORD& error) const;
  Opened replaceExisting(Handle directory, const std::wstring& path);
  bool consoleOutput();

  std::unordered_map<Handle, HeldHandle> handles_;
  // A temporary file being written and the path it is to take.
  struct TemporaryFile {
    std::wstring temporaryPath;
    std::wstring finalPath;
  };
  std::unordered_map<Handle, TemporaryFile> temporaries_;
  // An output's directory held: the path of its entries (ending in "\")
  // and the path the output takes there.
  struct OutputDirectory {
    std::wstring inside;
    std::wstring finalPath;
  };
  std::unordered_map<Handle, OutputDirectory> outputDirectories_;
  unsigned temporaryCounter_ = 0;
  Handle nextHandle_ = 3;
  std::string output_;
  bool outputLost_ = false;
  std::optional<bool> console_;  // standard output is a console
  HANDLE input_ = INVALID_HANDLE_VALUE;  // CONIN$, opened at the first key
  bool inputTried_ = false;
};

}  // namespace flopex
