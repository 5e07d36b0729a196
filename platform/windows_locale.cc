// Locale on Windows: the message language from the user's UI language,
// and the charset the console layer converts the program's texts to.

#include "platform/windows_services.h"

namespace flopex {

bool WindowsDosServices::localePrefersChinese() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

HostCharset WindowsDosServices::hostCharset() {
  // On a console the texts go out as UTF-16, which is reached from UTF-8;
  // redirected, the DOS bytes go out as they are.
  return consoleOutput() ? HostCharset::Utf8 : HostCharset::Raw;
}

}  // namespace flopex
