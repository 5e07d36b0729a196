/*
 * Converts each kind of text to host bytes in its own way and hands the result to the one console
 * taken from the host services. The language can change between calls and affects only later calls
 * of say. The writing methods check no result; flush does, and throws.
 */
#include "dos/console.h"

#include "dos/control_glyphs.h"
#include "dos/long_name_text.h"
#include "dos/runtime_error.h"

namespace flopex {

void Console::setLanguage(MessageLanguage language) { language_ = language; }

void Console::say(const TextPair& text) {
  if (chinese()) {
    out_.writeOutput(dosToHost(text.chinese, CodePage::Gbk, host_));
  } else {
    out_.writeOutput(dosToHost(text.english, CodePage::Cp437, host_));
  }
}

void Console::sayCp437(std::string_view bytes) {
  out_.writeOutput(dosToHost(bytes, CodePage::Cp437, host_));
}

void Console::diskName(std::string_view bytes, CodePage page) {
  out_.writeOutput(diskTextForConsole(bytes, page, host_));
}

void Console::longName(std::u16string_view name) {
  out_.writeOutput(longNameToConsole(name, host_));
}

void Console::hostText(std::string_view text) { out_.writeOutput(text); }

void Console::number(int64_t value) { out_.writeOutput(std::to_string(value)); }

void Console::endLine() { out_.writeOutput("\n"); }

void Console::flush() {
  // A caller that must know its output arrived has to flush before it ends.
  if (!out_.flushOutput()) throw RuntimeError(kRuntimeDiskWriteError, "write standard output");
}

}  // namespace flopex
