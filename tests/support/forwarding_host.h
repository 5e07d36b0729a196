/*
 * Relays host calls to a stored HostServices: image reading goes to images, directories to tree,
 * created files to files, finished output to outputs, and the rest to paths, console and locale.
 * Arguments, handles and results pass through unchanged, and the object keeps no state but that
 * HostServices. A handle that a derived class makes up must therefore be one the inner host knows,
 * unless the class also overrides the calls that take it. Forwarded calls run on the inner
 * services, so an override here does not step into what one of them does inside.
 */
#pragma once
// A host that passes every call of every seam on to another host. Test
// doubles that fault, count or alter a few calls derive from it and
// override only those.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_services.h"

namespace flopex::testing {

// The override on each forwarder ties it to the seam's signature: if a seam changes its
// parameters, the build stops here instead of leaving a function that nothing calls.
class ForwardingHost : public AllHostSeams {
 public:
  // explicit keeps a plain HostServices from turning into a ForwardingHost unasked. Whatever the
  // services refer to has to outlive this object.
  explicit ForwardingHost(HostServices inner) : inner_(inner) {}

  // --- Image files ---
  Opened openRead(std::string_view path) override { return inner_.images.openRead(path); }
  bool read(Handle file, std::span<uint8_t> buffer) override {
    return inner_.images.read(file, buffer);
  }
  int32_t readUpTo(Handle file, std::span<uint8_t> buffer) override {
    return inner_.images.readUpTo(file, buffer);
  }
  bool seek(Handle file, int32_t position) override { return inner_.images.seek(file, position); }
  // A positioned read is forwarded whole, not built from seek and read above. A double that faults
  // or counts reads has to override read, readUpTo and readAt to catch all three.
  bool readAt(Handle file, int32_t position, std::span<uint8_t> buffer) override {
    return inner_.images.readAt(file, position, buffer);
  }
  int32_t fileSize(Handle file) override { return inner_.images.fileSize(file); }
  bool close(Handle file) override { return inner_.images.close(file); }

  // --- Target tree ---
  Opened openDirectory(std::string_view path) override { return inner_.tree.openDirectory(path); }
  Opened enterDirectory(Handle parent, const TargetName& name) override {
    return inner_.tree.enterDirectory(parent, name);
  }
  Opened makeDirectory(Handle parent, const TargetName& name) override {
    return inner_.tree.makeDirectory(parent, name);
  }
  // Closing is split in three: close goes to images, closeDirectory to tree and closeFile to
  // files. A double that balances opens against closes must override the one that fits the kind of
  // handle.
  bool closeDirectory(Handle directory) override { return inner_.tree.closeDirectory(directory); }
  bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) override {
    return inner_.tree.setDirectoryTime(directory, time, date);
  }
  // Nothing is returned, so a double that makes this call fail cannot tell the caller through a
  // result.
  void setDirectoryAttributes(Handle directory, uint8_t attributes) override {
    inner_.tree.setDirectoryAttributes(directory, attributes);
  }
  bool entryExists(Handle directory, const TargetName& name) override {
    return inner_.tree.entryExists(directory, name);
  }
  int32_t freeSpace(Handle directory) override { return inner_.tree.freeSpace(directory); }
  bool writeDriveLabel(Handle directory, std::string_view label, CodePage page) override {
    return inner_.tree.writeDriveLabel(directory, label, page);
  }

  // --- Target files ---
  Opened createFile(Handle directory, const TargetName& name) override {
    return inner_.files.createFile(directory, name);
  }
  Opened openAppend(Handle directory, const TargetName& name) override {
    return inner_.files.openAppend(directory, name);
  }
  bool write(Handle file, std::span<const uint8_t> data) override {
    return inner_.files.write(file, data);
  }
  bool setFileTime(Handle file, uint16_t time, uint16_t date) override {
    return inner_.files.setFileTime(file, time, date);
  }
  bool setFileAttributes(Handle file, uint8_t attributes) override {
    return inner_.files.setFileAttributes(file, attributes);
  }
  bool closeFile(Handle file) override { return inner_.files.closeFile(file); }

  // --- Output files ---
  std::optional<FileIdentity> fileIdentity(Handle file) override {
    return inner_.outputs.fileIdentity(file);
  }
  Opened holdOutputDirectory(std::string_view finalPath) override {
    return inner_.outputs.holdOutputDirectory(finalPath);
  }
  OutputEntry outputEntry(Handle directory) override { return inner_.outputs.outputEntry(directory); }
  Opened createTemporaryFile(Handle directory) override {
    return inner_.outputs.createTemporaryFile(directory);
  }
  // An empty replacing is passed on as it is, so the inner host can still tell it from a given
  // identity.
  CommitResult commitTemporaryFile(Handle file, const std::optional<FileIdentity>& replacing) override {
    return inner_.outputs.commitTemporaryFile(file, replacing);
  }
  void discardTemporaryFile(Handle file) override { inner_.outputs.discardTemporaryFile(file); }
  void releaseOutputDirectory(Handle directory) override {
    inner_.outputs.releaseOutputDirectory(directory);
  }
  bool copyModificationTime(Handle from, Handle to) override {
    return inner_.outputs.copyModificationTime(from, to);
  }

  // --- Paths ---
  std::optional<std::string> fullPath(std::string_view path) override {
    return inner_.paths.fullPath(path);
  }
  std::string currentDirectory() override { return inner_.paths.currentDirectory(); }
  bool directoryExists(std::string_view path) override {
    return inner_.paths.directoryExists(path);
  }
  bool makeDirectoryPath(std::string_view path) override {
    return inner_.paths.makeDirectoryPath(path);
  }
  std::vector<std::string> findFiles(std::string_view pattern) override {
    return inner_.paths.findFiles(pattern);
  }
  bool hostPathExists(std::string_view hostText) override {
    return inner_.paths.hostPathExists(hostText);
  }
  std::string hostPathText(std::string_view path) override { return inner_.paths.hostPathText(path); }

  // --- Console and keys ---
  void writeOutput(std::string_view bytes) override { inner_.console.writeOutput(bytes); }
  bool flushOutput() override { return inner_.console.flushOutput(); }
  uint16_t outputDeviceInfo() override { return inner_.console.outputDeviceInfo(); }
  int readKey() override { return inner_.console.readKey(); }
  void clearLine() override { inner_.console.clearLine(); }

  // --- Locale ---
  bool localePrefersChinese() override { return inner_.locale.localePrefersChinese(); }
  HostCharset hostCharset() override { return inner_.locale.hostCharset(); }
  bool takesName(std::string_view hostName) override { return inner_.locale.takesName(hostName); }
  std::string sameNameKey(std::string_view hostName, CodePage namePage) override {
    return inner_.locale.sameNameKey(hostName, namePage);
  }

 protected:
  // Gives a derived class a way to the inner host that passes by its own overrides. The
  // HostServices comes back by value, so assigning to the result leaves inner_ as it was.
  HostServices inner() const { return inner_; }

 private:
  // Private, so derived classes read it through inner() and cannot reassign it directly.
  HostServices inner_;
};

}  // namespace flopex::testing
