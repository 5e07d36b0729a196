#pragma once
// The name of an entry of a held directory in the tree being written: a DOS
// name from a diskette ("README  .TXT" keeps the blanks of its 8.3 fields),
// which the host trims and converts from the diskette's code page, or a long
// file name that is host text already and is taken as it stands. Which of
// the two a name is travels beside its bytes, so no byte of a DOS name can
// make it pass for host text. Either way the host checks the resulting host
// name before using it.

#include <string>
#include <string_view>
#include <utility>

namespace flopex {

class TargetName {
 public:
  // A DOS name. Implicit, so that any plain string given where a name is
  // asked for is taken as a DOS name, never as host text.
  TargetName(std::string_view dosName) : text_(dosName) {}
  TargetName(const std::string& dosName) : text_(dosName) {}
  TargetName(const char* dosName) : text_(dosName) {}
  TargetName() = default;

  // Host text already: only a converted long name is made so.
  static TargetName hostText(std::string hostName) {
    TargetName name;
    name.text_ = std::move(hostName);
    name.hostText_ = true;
    return name;
  }

  const std::string& text() const { return text_; }
  bool isHostText() const { return hostText_; }

  bool operator==(const TargetName&) const = default;

 private:
  std::string text_;
  bool hostText_ = false;
};

}  // namespace flopex
