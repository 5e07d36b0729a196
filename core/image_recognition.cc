#include "core/image_recognition.h"

#include "core/image_file.h"
#include "platform/dos_names.h"

namespace flopex {

namespace {

bool opens(DosServices& dos, const std::string& name) { return ImageFile(dos, name).ok(); }

// Where the file name of a path begins: after its last separator, or after
// a bare drive ("C:DISK1").
size_t fileNameStart(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) return slash + 1;
  return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// Only a "." of the file name itself stops the extension search: "..\DISK1"
// and "./DISK1" still find DISK1.IMG.
bool fileNameHasDot(const std::string& name) {
  return name.find('.', fileNameStart(name)) != std::string::npos;
}

// The name with its file name spelt as the host spells the file it opened
// (the exact name where there is one, else the first match ignoring case,
// as the host resolves it); the directory part stays as typed.
std::string spelledAsFound(DosServices& dos, const std::string& name) {
  const std::string directory = name.substr(0, fileNameStart(name));
  const std::string file = name.substr(directory.size());
  std::string found;
  for (const std::string& candidate : dos.findFiles(name)) {
    if (candidate == file) return name;
    if (found.empty() && equalsIgnoringAsciiCase(candidate, file)) found = candidate;
  }
  return found.empty() ? name : directory + found;
}

// The file as named, or the name with the first extension under which it
// opens; false when neither.
bool findImageFile(DosServices& dos, std::string& name) {
  if (opens(dos, name)) return true;
  if (fileNameHasDot(name)) return false;
  for (const char* extension : kImageExtensions) {
    const std::string candidate = name + extension;
    if (opens(dos, candidate)) {
      name = candidate;
      return true;
    }
  }
  return false;
}

FormatCode chooseFormat(RunState& run, ReaderContext& context, const std::string& name) {
  if (run.options.formatForced) return run.options.forcedFormat;
  if (run.options.headSizeGiven) return FormatRegistry::kSelectHead;
  for (FormatCode code : FormatRegistry::kProbeOrder) {
    if (run.registry.handler(code).probe(context, name)) return code;
  }
  return kNotAnImage;
}

}  // namespace

FormatCode recogniseImage(RunState& run, std::string& name) {
  if (!findImageFile(run.dos, name)) return kNotAnImage;
  name = spelledAsFound(run.dos, name);
  ReaderContext context = run.readerContext();
  const FormatCode code = chooseFormat(run, context, name);
  if (code == kNotAnImage) return kNotAnImage;
  if (code == FormatRegistry::kSelectHead) run.image.searchOffset = run.options.headSize;
  FormatHandler& handler = run.registry.handler(code);
  // A boot sector that cannot be read under the chosen code leaves the
  // geometry of the image before: the image is still reported under the
  // code, but its tables are never read with another image's geometry.
  run.image.geometryRead = handler.readGeometry(context, name);
  run.imageDiskType = handler.diskType(context, name);
  return code;
}

}  // namespace flopex
