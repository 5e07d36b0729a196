/*
 * Turns messages, names and numbers into host bytes and passes them to the DOS services; only
 * hostText goes out as given. A failed delivery goes unnoticed until flush.
 */
#include "platform/console.h"

#include "platform/control_glyphs.h"
#include "platform/long_name_text.h"
#include "platform/runtime_error.h"

namespace flopex {

void Console::setLanguage(MessageLanguage language) {
  language_ = language;
  // Diskette names are read in the page of the message language, so the services must learn of
  // each change along with language_.
  dos_.setDiskNameCodePage(languagePage());
}

void Console::say(const TextPair& text) {
  if (chinese()) {
    dos_.writeOutput(dosToHost(text.chinese, CodePage::Gbk, host_));
  } else {
    dos_.writeOutput(dosToHost(text.english, CodePage::Cp437, host_));
  }
}

void Console::sayCp437(std::string_view bytes) {
  dos_.writeOutput(dosToHost(bytes, CodePage::Cp437, host_));
}

void Console::diskName(std::string_view bytes) {
  dos_.writeOutput(diskTextForConsole(bytes, languagePage(), host_));
}

void Console::longName(std::u16string_view name) {
  dos_.writeOutput(longNameToConsole(name, host_));
}

void Console::hostText(std::string_view text) { dos_.writeOutput(text); }

void Console::number(int64_t value) { dos_.writeOutput(std::to_string(value)); }

void Console::endLine() { dos_.writeOutput("\n"); }

void Console::flush() {
  // writeOutput returns nothing, so this is where lost output becomes an exception.
  if (!dos_.flushOutput()) throw RuntimeError(kRuntimeDiskWriteError, "write standard output");
}

}  // namespace flopex
