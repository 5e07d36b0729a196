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

bool WindowsHost::takesName(std::string_view hostName) {
  return !isRefusedWindowsName(utf8ToUtf16(hostName));
}

std::string WindowsHost::sameNameKey(std::string_view hostName, CodePage) {
  // The file system compares names upper-cased character by character,
  // whatever the language: é and É name one file.
  std::wstring name = utf8ToUtf16(hostName);
  if (!name.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()), name.data(),
                 static_cast<int>(name.size()));
  }
  return utf16ToUtf8(name);
}

}  // namespace flopex
