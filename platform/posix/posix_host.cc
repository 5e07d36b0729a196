/*
 * Supplies the POSIX host object and the program's argument list.
 */
#include "platform/host.h"
#include "platform/posix/posix_host.h"

namespace flopex {

std::unique_ptr<AllHostSeams> makeHostServices() { return std::make_unique<PosixHost>(); }

std::vector<std::string> hostArguments(int argc, char** argv) {
  // Skips argv[0], so argc must be at least 1.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace flopex
