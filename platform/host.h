#pragma once
// The host the program was built for: its services and its command line.
// The one place outside platform/ that needs them is main; nothing else
// knows which host it runs on.

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"

namespace flopex {

std::unique_ptr<DosServices> makeHostServices();

// The arguments after the program's name, as host text (UTF-8 on Windows,
// read from the wide command line; as given on POSIX).
std::vector<std::string> hostArguments(int argc, char** argv);

}  // namespace flopex
