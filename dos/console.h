#pragma once
// Console output with its three kinds of text kept apart: the program's own
// texts (DOS bytes of the message language), names read from a diskette
// (in the code page of the run, which the caller gives) and host names (as
// they are).

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/charset.h"
#include "platform/host_services.h"

namespace flopex {

enum class MessageLanguage : uint8_t { English = 0, Chinese = 1 };

// One text of the program: GB2312 bytes for Chinese, CP437 bytes for English.
struct TextPair {
  std::string_view chinese;
  std::string_view english;
};

class Console {
 public:
  explicit Console(HostServices host)
      : out_(host.console), host_(host.locale.hostCharset()) {}

  void setLanguage(MessageLanguage language);
  MessageLanguage language() const { return language_; }
  bool chinese() const { return language_ == MessageLanguage::Chinese; }

  // A program text in the current language.
  void say(const TextPair& text);
  // A program text that is the same in both languages (CP437 bytes).
  void sayCp437(std::string_view bytes);
  // A name read from a diskette, in its code page.
  void diskName(std::string_view bytes, CodePage page);
  // A long file name read from a diskette (UTF-16).
  void longName(std::u16string_view name);
  // A host name or path, or other host text.
  void hostText(std::string_view text);
  void number(int64_t value);
  void endLine();
  // Delivers everything written so far; output that cannot be delivered
  // is a fatal error.
  void flush();

 private:
  ConsoleKeys& out_;
  HostCharset host_;
  MessageLanguage language_ = MessageLanguage::English;
};

}  // namespace flopex
