/*
 * Gives the program its POSIX services and its arguments as strings.
 */
#include "platform/host.h"
#include "platform/posix_services.h"

namespace flopex {

std::unique_ptr<DosServices> makeHostServices() { return std::make_unique<PosixDosServices>(); }

std::vector<std::string> hostArguments(int argc, char** argv) {
  // Skips argv[0], so argc must be at least 1; argc 1 gives an empty list.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace flopex
