#include "app/help_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "core/console_interaction.h"
#include "dos/program_texts.h"

namespace flopex {

namespace {

// The left column holds the first seven codes, as it did when the
// thirteen copiers were all there was; every later code goes down the
// right column.
constexpr size_t kLeftColumnRows = 7;

// The format codes in two columns, codes in order down the left column
// first; the same in both languages, in code page 437.
std::vector<std::string> formatCodeLines(const FormatRegistry& formats) {
  std::vector<FormatCode> listed;
  for (FormatCode code = kFirstFormat; code <= formats.lastCode(); ++code) {
    if (!formats.helpName(code).empty()) listed.push_back(code);
  }
  const auto cell = [&](FormatCode code) {
    std::string text = std::to_string(code);
    text.resize(3, ' ');
    return text.append(formats.helpName(code));
  };
  const size_t left = std::min(kLeftColumnRows, listed.size());
  const size_t rows = std::max(left, listed.size() - left);
  std::vector<std::string> lines;
  for (size_t row = 0; row < rows; ++row) {
    std::string line(16, ' ');
    if (row < left) line += cell(listed[row]);
    if (row + left < listed.size()) {
      line.resize(16 + 19, ' ');
      line += cell(listed[row + left]);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

int showHelp(RunState& run) {
  Console& out = run.console;
  if (out.chinese()) {
    out.endLine();
    out.say(texts::kHelpUsage);
    out.endLine();
    out.endLine();
  } else {
    out.say(texts::kHelpUsage);
    out.endLine();
    out.endLine();
    out.endLine();
  }
  for (const TextPair& line : texts::kHelpOptions) {
    out.say(line);
    out.endLine();
  }
  pauseForKey(run.host.console, out, run.options.pauseEnabled);
  out.say(texts::kHelpFormatHeading);
  out.endLine();
  for (const std::string& line : formatCodeLines(run.registry)) {
    out.sayCp437(line);
    out.endLine();
  }
  return kExitFatal;
}

}  // namespace flopex
