#pragma once
// The command line as the program reads it: arguments upper-cased (only a
// to z), options told apart from file names, and the small services the
// rest of the front end asks of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_paths.h"

namespace flopex {

class CommandLine {
 public:
  // An argument that begins with "-" is an option. One that begins with "/"
  // is an option unless it holds a second "/" or names an existing host
  // path: then it is an absolute path, as POSIX hosts write them.
  CommandLine(const std::vector<std::string>& arguments, HostPaths& paths);

  bool empty() const { return arguments_.empty(); }
  // Is "/X" or "-X" (X the letter, any case) the start of some option?
  bool hasOption(char letter) const;
  // The n-th argument (from 1) that is not an option; "" when there is none.
  std::string argument(size_t n) const;
  // The same argument spelt as the user typed it: a name handed to the host
  // keeps that spelling, so that "out" makes "out".
  std::string typedArgument(size_t n) const;
  // The first option of that letter without its first two characters.
  std::string optionValue(char letter) const;
  // The same value spelt as the user typed it, for a message that repeats it.
  std::string typedOptionValue(char letter) const;

 private:
  struct Argument {
    std::string text;  // upper-cased
    bool option;
    std::string typed;
  };
  const Argument* nonOption(size_t n) const;
  const Argument* firstOption(char letter) const;
  std::vector<Argument> arguments_;
};

// Hexadecimal value of a text as the /L option reads it: every character
// counts (its code less 48, or its upper-case code less 55, modulo 256),
// with 32-bit wrapping; read as signed.
int32_t parseHexValue(std::string_view text);

// A signed integer as the /F option reads it: leading blanks, an optional
// sign, then decimal digits or "$" and hexadecimal digits; the whole text
// must be the number.
std::optional<int32_t> parseSignedInteger(std::string_view text);

}  // namespace flopex
