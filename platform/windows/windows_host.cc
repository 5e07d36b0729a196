#include "platform/windows/windows_host.h"

#include <shellapi.h>

#include "platform/host.h"

namespace flopex {

std::unique_ptr<AllHostSeams> makeHostServices() { return std::make_unique<WindowsHost>(); }

std::vector<std::string> hostArguments(int, char**) {
  // The narrow arguments hold only what the ANSI code page can spell, and
  // the C runtime may have expanded wildcards in them: the program takes
  // its patterns itself, from the wide command line.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf16ToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace flopex
