#pragma once
// The differential check of a plain expansion: what the built program
// writes from an image file against what mcopy extracts from the plain
// diskette inside it.

#include <cstdint>
#include <string>
#include <vector>

namespace flopex::testing {

// Writes raw (a plain diskette) and file (the image given to the program,
// as name) into a scratch directory, expands file into OUT with options,
// and checks the exit status 0, the output (banner, expectedReport, the
// success message) and the tree (bytes and dates) against mcopy's
// extraction of raw.
void expectExpandsLikeMcopy(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& file,
                            const std::string& name, const std::vector<std::string>& options,
                            const std::string& expectedReport);

}  // namespace flopex::testing
