#pragma once
// The host seams on a POSIX host. The whole file system is drive C:,
// whose root is "/"; both "\" and "/" separate; every component resolves to
// the entry of exactly that name, else to the first entry (in byte order)
// that matches it ignoring the case of a to z (whole ASCII letters of the
// locale's charset, host_name_case.h), else stays as given.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_name_case.h"
#include "platform/host_services.h"

namespace flopex {

class PosixHost : public AllHostSeams {
 public:
  PosixHost();
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  Opened openRead(std::string_view path) override;
  bool read(Handle file, std::span<uint8_t> buffer) override;
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override;
  bool seek(Handle file, int32_t position) override;
  bool readAt(Handle file, int32_t position, std::span<uint8_t> buffer) override;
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
  char hostSeparator() override { return '/'; }

  void writeOutput(std::string_view bytes) override;
  bool flushOutput() override;
  uint16_t outputDeviceInfo() override;
  void sendMessagesToStandardError() override { messageFd_ = 2; }
  void writeManifest(std::string_view bytes) override;
  bool flushManifest() override;
  int readKey() override;
  void clearLine() override;
  bool localePrefersChinese() override;
  HostCharset hostCharset() override { return charset_; }
  bool takesName(std::string_view) override { return true; }
  std::string sameNameKey(std::string_view hostName, CodePage namePage) override {
    return foldCase(hostName, namePage);
  }

 private:
  // Free bytes of one file system as last asked, less what the program has
  // written there since.
  struct FreeSpaceEstimate {
    unsigned long long bytes = 0;
  };
  // A directory of the tree being written, held open, with what it holds:
  // read once, then kept up to date with what the program creates, so that a
  // case-insensitive lookup never costs a scan per file.
  struct HeldDirectory {
    bool listed = false;
    std::shared_ptr<FreeSpaceEstimate> freeSpace;  // shared by directories made inside
    std::unordered_set<std::string> names;
    std::map<std::string, std::string> byFoldedName;  // lowest name per folding
    CodePage foldedIn = CodePage::Cp437;  // a trail byte of this page is no letter
    std::optional<bool> onFatFileSystem;
    // The mode a file made here is given: the umask, the directory's
    // default ACL and the mount decide it, all the same for every file of
    // the directory, so it is looked at once.
    std::optional<unsigned> newFileMode;
  };
  // A file the program created, with the mode files made in its directory
  // are given.
  struct CreatedFile {
    Handle directory;
    unsigned mode;
  };

  std::optional<std::string> resolveHostPath(std::string_view path, DosError& error);
  std::string matchIgnoringCase(const std::string& directory, const std::string& name);
  std::string foldCase(std::string_view hostName) const { return foldHostNameCase(hostName, nameBytes_); }
  // The same for a name the host may keep as DOS bytes: where the locale's
  // charset groups no pairs of its own, the name is read in namePage.
  std::string foldCase(std::string_view hostName, CodePage namePage) const {
    return nameBytes_ != HostNameBytes::Single ? foldCase(hostName) : upperAscii(hostName, namePage);
  }
  void rememberDirectory(const std::vector<std::string>& hostComponents, const std::string& hostPath);
  HeldDirectory& held(Handle directory);
  void listDirectory(Handle directory, HeldDirectory& entries);
  void remember(HeldDirectory& entries, const std::string& hostName);
  void foldIn(HeldDirectory& entries, const std::string& hostName);
  // Folds the directory's names anew for names read in another page.
  void refold(HeldDirectory& entries, CodePage page);
  // Host name of a DOS name inside a directory: trimmed, mapped to the host
  // charset and resolved by case; empty when the name is not one safe
  // component.
  std::string resolveEntry(Handle directory, const TargetName& name);
  bool onFat(Handle directory);
  // Counts bytes the program puts on the file system of a directory.
  void consumeSpace(Handle directory, unsigned long long bytes);
  // False when the read-only bit could not be given.
  bool applyAttributes(int fd, unsigned currentMode, bool onFatTarget, uint8_t attributes);
  int terminal();

  // Case-folded components of full paths given out, and the host
  // directory each came from.
  std::vector<std::pair<std::vector<std::string>, std::string>> knownDirectories_;
  // Directory, NUL, case-folded name → the entry that matched it.
  std::unordered_map<std::string, std::string> caseMatches_;
  std::unordered_map<Handle, HeldDirectory> directories_;
  std::unordered_map<Handle, CreatedFile> createdFiles_;
  // Output directories held open, each with the name the output takes.
  std::unordered_map<Handle, std::string> outputDirectories_;
  // A temporary file: the held directory it lies in, and its name.
  struct TemporaryFile {
    int directory;
    std::string temporaryName;
  };
  std::unordered_map<Handle, TemporaryFile> temporaries_;
  unsigned temporaryCounter_ = 0;
  // A stream the program writes: its pending bytes, and whether it failed
  // once (then every later flush says so too, whoever asks).
  struct OutputStream {
    std::string pending;
    bool lost = false;
  };
  static bool deliver(int fd, OutputStream& stream);
  OutputStream output_;    // the messages
  int messageFd_ = 1;      // standard output, or standard error beside a manifest
  OutputStream manifest_;  // standard output, while a manifest is written
  HostCharset charset_ = HostCharset::Raw;
  HostNameBytes nameBytes_ = HostNameBytes::Single;  // which bytes fold with the case of a name
  CodePage dosNamesPage_ = CodePage::Cp437;  // of the DOS names last resolved
  int terminal_ = -2;  // -2: not yet opened; -1: no terminal
};

}  // namespace flopex
