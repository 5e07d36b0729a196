/*
 * Stands between a program and its host services and turns chosen calls into failures. Counted
 * calls go through failsNow, which holds the one counter shared by all kinds, so a call's number
 * depends on the order of everything counted before it. Opening, creating and changing calls ask
 * it first and leave the host untouched when refused; the plain closes do the real work first and
 * ask afterwards. Console output is recorded but not counted.
 */
#include "tests/support/fault_seam.h"

namespace flopex::testing {

// These words begin the text that failedCall() reports. The "?" is reached only by a value outside
// the enumeration.
const char* hostCallName(HostCall kind) {
  switch (kind) {
    case HostCall::Open:
      return "open";
    case HostCall::Create:
      return "create";
    case HostCall::Write:
      return "write";
    case HostCall::Close:
      return "close";
    case HostCall::MakeDirectory:
      return "make directory";
    case HostCall::EnterDirectory:
      return "enter directory";
    case HostCall::SetTime:
      return "set time";
    case HostCall::SetAttributes:
      return "set attributes";
  }
  return "?";
}

bool FaultSeamServices::failsNow(HostCall kind, std::string_view what) {
  // Counted before the test, so the first call is number 1, and refused calls use up a number as
  // well.
  ++count_;
  // An empty refuseEvery is unequal to any kind, which leaves the decision to the number. With
  // failAt 3 only the third call fails; with refuseEvery set to Write, every write fails in
  // addition to that.
  if (plan_.refuseEvery != kind && (plan_.failAt == 0 || count_ != plan_.failAt)) return false;
  injected_ = true;
  // Assigned afresh on each failure, so when several calls fail the text names the latest one.
  failedCall_ = hostCallName(kind);
  if (!what.empty()) {
    failedCall_ += ' ';
    failedCall_ += what;
  }
  return true;
}

Opened FaultSeamServices::openRead(std::string_view path) {
  // The refusal carries kNoHandle and the plan's error, so there is nothing for the caller to
  // close.
  if (failsNow(HostCall::Open, path)) return refused();
  return inner().images.openRead(path);
}

bool FaultSeamServices::close(Handle file) {
  // A close that fails on the host still gives the handle back, so the
  // real one is made and only its answer is changed.
  const bool closed = inner().images.close(file);
  // When no failure is due, a false from the real close is still passed on.
  if (failsNow(HostCall::Close, "")) return false;
  return closed;
}

bool FaultSeamServices::closeFile(Handle file) {
  // Closed for real before the count, as in close(), so that an injected failure does not leave
  // the file open.
  const bool closed = inner().files.closeFile(file);
  if (failsNow(HostCall::Close, "")) return false;
  return closed;
}

Opened FaultSeamServices::openDirectory(std::string_view path) {
  if (failsNow(HostCall::Open, path)) return refused();
  return inner().tree.openDirectory(path);
}

Opened FaultSeamServices::enterDirectory(Handle parent, const TargetName& name) {
  if (failsNow(HostCall::EnterDirectory, name.text())) return refused();
  return inner().tree.enterDirectory(parent, name);
}

Opened FaultSeamServices::makeDirectory(Handle parent, const TargetName& name) {
  if (failsNow(HostCall::MakeDirectory, name.text())) return refused();
  return inner().tree.makeDirectory(parent, name);
}

bool FaultSeamServices::closeDirectory(Handle directory) {
  // The real close comes first here too; a refusal changes the answer, not the state of the
  // handle.
  const bool closed = inner().tree.closeDirectory(directory);
  if (failsNow(HostCall::Close, "directory")) return false;
  return closed;
}

bool FaultSeamServices::setDirectoryTime(Handle directory, uint16_t time, uint16_t date) {
  if (failsNow(HostCall::SetTime, "directory")) return false;
  return inner().tree.setDirectoryTime(directory, time, date);
}

void FaultSeamServices::setDirectoryAttributes(Handle directory, uint8_t attributes) {
  // There is no answer to falsify: a refusal shows only in attributes left unset and in
  // faultInjected().
  if (failsNow(HostCall::SetAttributes, "directory")) return;
  inner().tree.setDirectoryAttributes(directory, attributes);
}

Opened FaultSeamServices::createFile(Handle directory, const TargetName& name) {
  if (failsNow(HostCall::Create, name.text())) return refused();
  return inner().files.createFile(directory, name);
}

Opened FaultSeamServices::holdOutputDirectory(std::string_view finalPath) {
  // The label is fixed text, so failedCall() does not show the path here.
  if (failsNow(HostCall::Open, "output directory")) return refused();
  return inner().outputs.holdOutputDirectory(finalPath);
}

Opened FaultSeamServices::createTemporaryFile(Handle directory) {
  if (failsNow(HostCall::Create, "temporary file")) return refused();
  return inner().outputs.createTemporaryFile(directory);
}

CommitResult FaultSeamServices::commitTemporaryFile(Handle file,
                                                    const std::optional<FileIdentity>& replacing) {
  // A failed commit leaves no temporary file behind, as the host's does.
  if (failsNow(HostCall::Close, "commit")) {
    // Goes straight to the inner services, so this clean-up does not use up a call number. The
    // commit itself is counted as a Close.
    inner().outputs.discardTemporaryFile(file);
    return CommitResult::Failed;
  }
  return inner().outputs.commitTemporaryFile(file, replacing);
}

bool FaultSeamServices::copyModificationTime(Handle from, Handle to) {
  if (failsNow(HostCall::SetTime, "modification time")) return false;
  return inner().outputs.copyModificationTime(from, to);
}

Opened FaultSeamServices::openAppend(Handle directory, const TargetName& name) {
  if (failsNow(HostCall::Open, name.text())) return refused();
  return inner().files.openAppend(directory, name);
}

bool FaultSeamServices::write(Handle file, std::span<const uint8_t> data) {
  // A refused write passes on none of its bytes, never a part of them. For a 512-byte block the
  // failure reads "write 512 bytes".
  if (failsNow(HostCall::Write, std::to_string(data.size()) + " bytes")) return false;
  return inner().files.write(file, data);
}

bool FaultSeamServices::setFileTime(Handle file, uint16_t time, uint16_t date) {
  if (failsNow(HostCall::SetTime, "file")) return false;
  return inner().files.setFileTime(file, time, date);
}

bool FaultSeamServices::setFileAttributes(Handle file, uint8_t attributes) {
  if (failsNow(HostCall::SetAttributes, "file")) return false;
  return inner().files.setFileAttributes(file, attributes);
}

bool FaultSeamServices::makeDirectoryPath(std::string_view path) {
  // The whole path is one counted call, however many directories it names.
  if (failsNow(HostCall::MakeDirectory, path)) return false;
  return inner().paths.makeDirectoryPath(path);
}

void FaultSeamServices::writeOutput(std::string_view bytes) {
  // Recorded before the forwarding test, so output() is complete even when nothing reaches the
  // real console.
  output_.append(bytes);
  if (plan_.forwardOutput) inner().console.writeOutput(bytes);
}

}  // namespace flopex::testing
