#pragma once
// The names the image run derives from an image name or a pattern.

#include <string>

namespace flopex {

// The directory part of a pattern or image name, with its last separator
// ("C:\\IMG\\" of "C:\\IMG\\*.IMG"); "" when there is none.
std::string imageDirectoryPart(const std::string& pattern);
// The file-name part of an image name: no directory, no extension.
std::string imageBaseName(const std::string& name);

}  // namespace flopex
