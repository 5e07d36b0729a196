// Locale on Windows: the message language from the user's UI language,
// and the charset the console layer converts the program's texts to.

#include "platform/windows/windows_host.h"

namespace flopex {

bool WindowsHost::localePrefersChinese() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

HostCharset WindowsHost::hostCharset() {
  // On a console the texts go out as UTF-16, which is reached from UTF-8;
  // redirected, the DOS bytes go out as they are.
  return consoleOutput() ? HostCharset::Utf8 : HostCharset::Raw;
}

}  // namespace flopex
