#include "core/target_preparation.h"

#include "dos/dos_names.h"

namespace flopex {

bool prepareTarget(RunState& run, std::string& target) {
  const auto full = run.host.paths.fullPath(target);
  if (!full) return false;
  std::string path = *full;
  // The root of a drive becomes "C:" as on DOS.
  if (!path.empty() && path.back() == '\\') path.pop_back();
  const std::string probe = driveRootAsDirectory(path);
  HostPaths& paths = run.host.paths;
  if (!paths.directoryExists(probe) && !paths.makeDirectoryPath(probe)) return false;
  target = path;
  const char drive = path[0];
  run.targetIsDiskette = drive == 'A' || drive == 'B';
  return true;
}

}  // namespace flopex
