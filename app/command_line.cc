/*
 * Splits the arguments once, in the constructor, into a list that holds each one upper-cased, as
 * typed, and marked as option or file name. The queries scan that list from the front, so the
 * first option of a letter wins and file names keep their order whatever options stand between
 * them. The upper-cased text serves matching, the typed one names for the host and messages. The
 * two number parsers stand apart from the list and take an option's value as plain text.
 */
#include "app/command_line.h"

#include "dos/dos_names.h"

namespace flopex {

namespace {

bool startsOption(std::string_view text) {
  return !text.empty() && (text.front() == '-' || text.front() == '/');
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& arguments, HostPaths& paths) {
  for (const std::string& raw : arguments) {
    bool option = startsOption(raw);
    // With "/", "/img/a.img" is a file name by its second slash, and "/img" only if the host has
    // such a path. An argument with "-" skips this test and stays an option.
    if (option && raw.front() == '/' &&
        (raw.find('/', 1) != std::string::npos || paths.hostPathExists(raw))) {
      option = false;
    }
    arguments_.push_back({upperAscii(raw), option, raw});
  }
}

bool CommandLine::hasOption(char letter) const {
  const char wanted = upperAscii(letter);
  for (const Argument& argument : arguments_) {
    // Only the second character is compared, so "/K437" counts as K; a lone "/" or "-" matches no
    // letter.
    if (argument.option && argument.text.size() >= 2 && argument.text[1] == wanted) return true;
  }
  return false;
}

const CommandLine::Argument* CommandLine::nonOption(size_t n) const {
  size_t seen = 0;
  for (const Argument& argument : arguments_) {
    // The count rises only for non-options, since && stops before ++seen otherwise; n = 0 finds
    // nothing.
    if (!argument.option && ++seen == n) return &argument;
  }
  return nullptr;
}

std::string CommandLine::argument(size_t n) const {
  const Argument* found = nonOption(n);
  return found ? found->text : std::string();
}

std::string CommandLine::typedArgument(size_t n) const {
  const Argument* found = nonOption(n);
  return found ? found->typed : std::string();
}

const CommandLine::Argument* CommandLine::firstOption(char letter) const {
  const char wanted = upperAscii(letter);
  for (const Argument& argument : arguments_) {
    if (argument.option && argument.text.size() >= 2 && argument.text[1] == wanted) return &argument;
  }
  return nullptr;
}

std::string CommandLine::optionValue(char letter) const {
  // firstOption returns only texts of two characters or more, so substr(2) cannot throw; a bare
  // "/K" gives "".
  const Argument* found = firstOption(letter);
  return found ? found->text.substr(2) : std::string();
}

std::string CommandLine::typedOptionValue(char letter) const {
  const Argument* found = firstOption(letter);
  return found ? found->typed.substr(2) : std::string();
}

int32_t parseHexValue(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    const auto code = static_cast<uint8_t>(c);
    const uint8_t digit = code <= '9' ? static_cast<uint8_t>(code - 48)
                                      : static_cast<uint8_t>(static_cast<uint8_t>(upperAscii(c)) - 55);
    // Unsigned arithmetic makes the overflow wrap. "1A" gives 1 * 16 + 10 = 26, and "1G" gives 1 *
    // 16 + 16 = 32, as G is not refused.
    value = value * 16 + digit;
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> parseSignedInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Empty text, a lone sign or a lone "$" is no number.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = upperAscii(text[i]);
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + digit;
    // Stops long input before the 64-bit value can overflow, yet lets 2147483648 pass, because
    // with a minus sign it is the lowest 32-bit value; the range test after the loop refuses it
    // without one.
    if (value > 0x80000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace flopex
