#include "app/conversion_run.h"

#include "app/damage_lines.h"
#include "app/exit_codes.h"
#include "app/image_names.h"
#include "core/image_manifest.h"
#include "core/image_conversion.h"
#include "core/target_preparation.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

void sayLine(RunState& run, const TextPair& text) {
  run.console.say(text);
  run.console.endLine();
}

bool endsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

std::string inDirectory(const std::string& directory, const std::string& file) {
  return endsInSeparator(directory) ? directory + file : directory + '\\' + file;
}

// The result line; false when the output is the image itself, which ends
// the run as a target that cannot be made does.
bool sayResult(RunState& run, const ConversionResult& result) {
  switch (result.kind) {
    case ConversionResult::Kind::Converted:
      sayLine(run, texts::kConvertOk);
      // The image is whole, but not every sector of it is sound.
      if (result.damagedSectors > 0) {
        sayDamagedSectorCount(run.console, result.damagedSectors);
        ++run.imagesNotInFull;
      }
      return true;
    case ConversionResult::Kind::Failed:
      ++run.imagesNotInFull;
      sayLine(run, expandResultMessage(result.failure));
      return true;
    case ConversionResult::Kind::NotReplaced:
      // Nothing was written: the question's answer is the only word.
      ++run.imagesNotInFull;
      return true;
    case ConversionResult::Kind::OutputIsInput:
      sayLine(run, texts::kTargetNotMade);
      return false;
  }
  return true;
}

// The message of the result line; nothing where none is printed.
TextPair resultMessage(const ConversionResult& result) {
  switch (result.kind) {
    case ConversionResult::Kind::Converted: return texts::kConvertOk;
    case ConversionResult::Kind::Failed: return expandResultMessage(result.failure);
    case ConversionResult::Kind::NotReplaced: return {};
    case ConversionResult::Kind::OutputIsInput: return texts::kTargetNotMade;
  }
  return {};
}

bool convertInto(RunState& run, const std::string& name, DiskImage& image,
                 const std::string& output) {
  const ConversionResult result = convertImage(run, image, output);
  const bool goOn = sayResult(run, result);
  if (run.manifest != nullptr) run.manifest->endImage(name, resultMessage(result), 0);
  return goOn;
}

}  // namespace

int convertSingleImage(RunState& run, const std::string& name, DiskImage& image,
                       const std::string& output) {
  const std::string file = rawImageName(imageBaseName(name));
  std::string path = output;
  if (path.empty()) {
    path = file;
  } else if (endsInSeparator(path)) {
    // A name that ends in a separator names a directory: made where missing.
    if (!prepareTarget(run, path)) {
      sayLine(run, texts::kTargetNotMade);
      return kExitFatal;
    }
    path = inDirectory(path, file);
  } else if (run.host.paths.directoryExists(path)) {
    path = inDirectory(path, file);
  }
  return convertInto(run, name, image, path) ? kExitNormal : kExitFatal;
}

bool convertPatternImage(RunState& run, const std::string& name, DiskImage& image,
                         const std::string& directory) {
  std::string target = directory.empty() ? run.host.paths.currentDirectory() : directory;
  if (!prepareTarget(run, target)) {
    sayLine(run, texts::kTargetNotMade);
    return false;
  }
  return convertInto(run, name, image, inDirectory(target, rawImageName(imageBaseName(name))));
}

}  // namespace flopex
