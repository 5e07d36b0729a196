// flopex: expands the image files of DOS diskette copiers into directories.

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/host.h"
#include "platform/runtime_error.h"

namespace {

// "Runtime error N at LOCATION." on standard output, or on standard error
// where standard output itself is what failed.
int reportRuntimeError(flopex::DosServices& dos, const flopex::RuntimeError& error) {
  const std::string message =
      "Runtime error " + std::to_string(error.number) + " at " + error.location + ".\n";
  dos.writeOutput(message);
  if (!dos.flushOutput()) std::fputs(message.c_str(), stderr);
  return error.number;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<flopex::DosServices> host = flopex::makeHostServices();
  flopex::DosServices& dos = *host;
  const std::vector<std::string> arguments = flopex::hostArguments(argc, argv);
  try {
    return flopex::runProgram(dos, arguments);
  } catch (const flopex::RuntimeError& error) {
    return reportRuntimeError(dos, error);
  } catch (const std::bad_alloc&) {
    return reportRuntimeError(dos, {flopex::kRuntimeOutOfMemory, "allocate memory"});
  } catch (const std::length_error&) {
    return reportRuntimeError(dos, {flopex::kRuntimeOutOfMemory, "allocate memory"});
  }
}
