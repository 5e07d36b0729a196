#pragma once
// The program's English messages as a user sees them in the C locale,
// written out here rather than taken from the program, so that the tests
// check the program's texts instead of repeating them.

#include <string>

namespace flopex::testing {

inline const std::string kBanner =
    "FLOPEX Version 1.5\xE1 Pro, expand all floppy disk image files tools\n"
    "         Compile Date:1995- 7- 7\n\n";
inline const std::string kOk = "  Expand image file success.";
inline const std::string kBad = "  Image file bad.";
inline const std::string kWriteError = "  Disk write error.";
inline const std::string kFull = "  Disk full.";
inline const std::string kDirError = "  Target subdirectory write error.";
inline const std::string kProtected = "  Terget Disk Write-protected.";
inline const std::string kNotImage = "  Sorry, file not find or file is not image file.";

// The report line of an image, with its line end.
inline std::string reportLine(const std::string& name, const std::string& format,
                              const std::string& disk) {
  return "  Image file:   " + name + "   --   " + format + "  --  " + disk + "\n";
}

// The exit status a run of one image ends with, after that result line:
// 0 for a full success, 2 for any other result.
inline int exitStatusAfter(const std::string& resultLine) { return resultLine == kOk ? 0 : 2; }

}  // namespace flopex::testing
