#pragma once
// A counted fault seam: DOS services that pass every call on to real ones,
// count the host calls that change or open things (open, create, write,
// close, make directory, enter directory, set time, set attributes) and
// make the N-th of them fail with a chosen DOS error, or every one of a
// kind, as a host that refuses that call does. Running a program N = 1, 2, ... times
// until the N-th call is never reached tries a failure at every such call
// of a complete run.

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/forwarding_host.h"

namespace flopex::testing {

enum class HostCall : uint8_t {
  Open,            // openRead, openDirectory, openAppend, holdOutputDirectory
  Create,          // createFile, createTemporaryFile
  Write,           // write
  Close,           // close, closeFile, closeDirectory, commitTemporaryFile
  MakeDirectory,   // makeDirectory, makeDirectoryPath
  EnterDirectory,  // enterDirectory
  SetTime,         // setFileTime, setDirectoryTime, copyModificationTime
  SetAttributes,   // setFileAttributes, setDirectoryAttributes
};
const char* hostCallName(HostCall kind);

struct FaultPlan {
  // The counted call that fails, from 1; 0 fails none.
  uint64_t failAt = 0;
  // What an open, create, make or enter that fails reports. Calls that
  // answer a bool only answer false.
  DosError error = DosError::WriteFault;
  // Keys: with true, readKey answers kNoKeyboard (no terminal), so that an
  // in-process run never waits on the terminal the tests were started from.
  bool noKeyboard = true;
  // Console output is always recorded; with false it is not passed on, so a
  // sweep of many runs does not flood the test log.
  bool forwardOutput = false;
  // Every counted call of this kind fails too.
  std::optional<HostCall> refuseEvery;
};

class FaultSeamServices : public ForwardingHost {
 public:
  FaultSeamServices(HostServices inner, FaultPlan plan) : ForwardingHost(inner), plan_(plan) {}

  // Counted calls so far, and whether the planned one was reached.
  uint64_t callCount() const { return count_; }
  bool faultInjected() const { return injected_; }
  // The failed call, as "write" or "create README  .TXT"; "" before it.
  const std::string& failedCall() const { return failedCall_; }
  // Every byte the program wrote to its console.
  const std::string& output() const { return output_; }

  Opened openRead(std::string_view path) override;
  bool close(Handle file) override;
  Opened openDirectory(std::string_view path) override;
  Opened enterDirectory(Handle parent, const TargetName& name) override;
  Opened makeDirectory(Handle parent, const TargetName& name) override;
  bool closeDirectory(Handle directory) override;
  bool setDirectoryTime(Handle directory, uint16_t time, uint16_t date) override;
  void setDirectoryAttributes(Handle directory, uint8_t attributes) override;
  Opened createFile(Handle directory, const TargetName& name) override;
  Opened openAppend(Handle directory, const TargetName& name) override;
  bool write(Handle file, std::span<const uint8_t> data) override;
  bool setFileTime(Handle file, uint16_t time, uint16_t date) override;
  bool closeFile(Handle file) override;
  bool setFileAttributes(Handle file, uint8_t attributes) override;
  bool makeDirectoryPath(std::string_view path) override;
  Opened holdOutputDirectory(std::string_view finalPath) override;
  Opened createTemporaryFile(Handle directory) override;
  CommitResult commitTemporaryFile(Handle file, const std::optional<FileIdentity>& replacing) override;
  bool copyModificationTime(Handle from, Handle to) override;

  void writeOutput(std::string_view bytes) override;
  bool flushOutput() override { return plan_.forwardOutput ? inner().console.flushOutput() : true; }
  int readKey() override { return plan_.noKeyboard ? kNoKeyboard : inner().console.readKey(); }
  void clearLine() override {
    if (plan_.forwardOutput) inner().console.clearLine();
  }

 private:
  // Counts one call; true when this is the one that fails.
  bool failsNow(HostCall kind, std::string_view what);
  Opened refused() const { return Opened{kNoHandle, plan_.error}; }

  FaultPlan plan_;
  uint64_t count_ = 0;
  bool injected_ = false;
  std::string failedCall_;
  std::string output_;
};

}  // namespace flopex::testing
