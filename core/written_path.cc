#include "core/written_path.h"

#include <string>

#include "dos/dos_names.h"
#include "platform/host_path_separator.h"

namespace flopex {

namespace {

// A long name as the long names are shown; an 8.3 name trimmed as the host
// wrote it, in its code page; control bytes as their glyphs either way.
void showName(Console& console, const EntryName& name) {
  if (name.longName.empty()) {
    console.diskName(trimmedDosName(name.services.text()), name.services.page());
  } else {
    console.longName(name.longName);
  }
}

}  // namespace

void showWrittenPath(Console& console, const std::vector<EntryName>& path, bool directory) {
  const std::string separator(1, kHostPathSeparator);
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) console.sayCp437(separator);
    showName(console, path[i]);
  }
  if (directory) console.sayCp437(separator);
}

}  // namespace flopex
