#include "core/image_recognition.h"

#include <optional>

#include "core/image_file.h"
#include "dos/dos_names.h"

namespace flopex {

namespace {

// Where the file name of a path begins: after its last separator, or after
// a bare drive ("C:DISK1").
size_t fileNameStart(const std::string& name) { return splitSearchPattern(name).directory.size(); }

// Only a "." of the file name itself stops the extension search: "..\DISK1"
// and "./DISK1" still find DISK1.IMG.
bool fileNameHasDot(const std::string& name) {
  return name.find('.', fileNameStart(name)) != std::string::npos;
}

// The name with its file name spelt as the host spells the file it opened
// (the exact name where there is one, else the first match ignoring case,
// as the host resolves it); the directory part stays as typed.
std::string spelledAsFound(HostPaths& paths, const std::string& name) {
  const std::string directory = name.substr(0, fileNameStart(name));
  const std::string file = name.substr(directory.size());
  std::string found;
  for (const std::string& candidate : paths.findFiles(name)) {
    if (candidate == file) return name;
    if (found.empty() && equalsIgnoringAsciiCase(candidate, file)) found = candidate;
  }
  return found.empty() ? name : directory + found;
}

// The file as named, or the name with the first extension under which it
// opens, held open; nothing when neither opens.
std::optional<ImageFile> findImageFile(ImageFiles& images, std::string& name) {
  std::optional<ImageFile> file(std::in_place, images, name);
  if (file->ok()) return file;
  if (fileNameHasDot(name)) return std::nullopt;
  for (const char* extension : kImageExtensions) {
    const std::string candidate = name + extension;
    file.emplace(images, candidate);
    if (file->ok()) {
      name = candidate;
      return file;
    }
  }
  return std::nullopt;
}

FormatCode chooseFormat(RunState& run, ImageFile& file) {
  if (run.options.formatForced) return run.options.forcedFormat;
  if (run.options.headSizeGiven) return kHeadSizeFormat;
  for (FormatCode code : run.registry.probeOrder()) {
    if (run.registry.format(code).probe(file)) return code;
  }
  return kNotAnImage;
}

}  // namespace

std::unique_ptr<DiskImage> recogniseImage(RunState& run, std::string& name) {
  std::optional<ImageFile> file = findImageFile(run.host.images, name);
  if (!file) return nullptr;
  name = spelledAsFound(run.host.paths, name);
  const FormatCode code = chooseFormat(run, *file);
  if (code == kNotAnImage) return nullptr;
  // A boot sector that cannot be read under the chosen code leaves the
  // geometry of the image before: the image is still reported under the
  // code, but its tables are never read with another image's geometry.
  std::unique_ptr<DiskImage> image = run.registry.format(code).open(
      std::move(*file), OpenRequest{code, run.options.headSize}, run.previousLayout);
  run.previousLayout = image->layout();
  return image;
}

}  // namespace flopex
