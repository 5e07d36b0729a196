#include "core/image_recognition.h"

#include "core/image_file.h"

namespace flopex {

namespace {

bool opens(ImageFiles& images, const std::string& name) { return ImageFile(images, name).ok(); }

// The file as named, or the name with the first extension under which it
// opens; false when neither.
bool findImageFile(ImageFiles& images, std::string& name) {
  if (opens(images, name)) return true;
  if (name.find('.') != std::string::npos) return false;
  for (const char* extension : kImageExtensions) {
    const std::string candidate = name + extension;
    if (opens(images, candidate)) {
      name = candidate;
      return true;
    }
  }
  return false;
}

FormatCode chooseFormat(RunState& run, ReaderContext& context, const std::string& name) {
  if (run.options.formatForced) return run.options.forcedFormat;
  if (run.options.headSizeGiven) return kHeadSizeFormat;
  for (FormatCode code : run.registry.probeOrder()) {
    if (run.registry.handler(code).probe(context, name)) return code;
  }
  return kNotAnImage;
}

}  // namespace

FormatCode recogniseImage(RunState& run, std::string& name) {
  if (!findImageFile(run.host.images, name)) return kNotAnImage;
  ReaderContext context = run.readerContext();
  const FormatCode code = chooseFormat(run, context, name);
  if (code == kNotAnImage) return kNotAnImage;
  FormatHandler& handler = run.registry.handler(code);
  // A boot sector that cannot be read under the chosen code leaves the
  // geometry of the image before: the image is still reported under the
  // code, but its tables are never read with another image's geometry.
  run.layout.ready = handler.readGeometry(context, name, run.layout);
  run.imageDiskType = handler.diskType(context, name, run.layout);
  return code;
}

}  // namespace flopex
