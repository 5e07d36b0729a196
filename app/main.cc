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
#include "dos/runtime_error.h"

namespace {

// "Runtime error N at LOCATION." on standard output, or on standard error
// where standard output itself is what failed.
int reportRuntimeError(flopex::ConsoleKeys& console, const flopex::RuntimeError& error) {
  const std::string message =
      "Runtime error " + std::to_string(error.number) + " at " + error.location + ".\n";
  console.writeOutput(message);
  if (!console.flushOutput()) std::fputs(message.c_str(), stderr);
  return error.number;
}

}  // namespace

int main(int argc, char** argv) {
  const std::unique_ptr<flopex::AllHostSeams> seams = flopex::makeHostServices();
  flopex::AllHostSeams& host = *seams;
  const std::vector<std::string> arguments = flopex::hostArguments(argc, argv);
  try {
    return flopex::runProgram(host, arguments);
  } catch (const flopex::RuntimeError& error) {
    return reportRuntimeError(host, error);
  } catch (const std::bad_alloc&) {
    return reportRuntimeError(host, {flopex::kRuntimeOutOfMemory, "allocate memory"});
  } catch (const std::length_error&) {
    return reportRuntimeError(host, {flopex::kRuntimeOutOfMemory, "allocate memory"});
  }
}
