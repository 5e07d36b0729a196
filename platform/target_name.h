#pragma once
// The name of an entry of a held directory in the tree being written: a DOS
// name from a diskette ("README  .TXT" keeps the blanks of its 8.3 fields)
// with the code page it is read in, which the host trims and converts from
// that page, or a long
// file name that is host text already and is taken as it stands. Which of
// the two a name is travels beside its bytes, so no byte of a DOS name can
// make it pass for host text. Either way the host checks the resulting host
// name before using it.

#include <string>
#include <string_view>
#include <utility>

#include "dos/charset.h"

namespace flopex {

class TargetName {
 public:
  // A DOS name. Implicit, so that any plain string given where a name is
  // asked for is taken as a DOS name, never as host text. The program's own
  // names (DISKVOL.TXT) are ASCII, the same in every page; a name from a
  // diskette is given with the page of the run.
  TargetName(std::string_view dosName, CodePage page = CodePage::Cp437) : text_(dosName), page_(page) {}
  TargetName(const std::string& dosName, CodePage page = CodePage::Cp437) : text_(dosName), page_(page) {}
  TargetName(const char* dosName, CodePage page = CodePage::Cp437) : text_(dosName), page_(page) {}
  TargetName() = default;

  // Host text already: only a converted long name is made so.
  static TargetName hostText(std::string hostName) {
    TargetName name;
    name.text_ = std::move(hostName);
    name.hostText_ = true;
    return name;
  }

  const std::string& text() const { return text_; }
  // The code page of a DOS name's bytes.
  CodePage page() const { return page_; }
  bool isHostText() const { return hostText_; }

  bool operator==(const TargetName&) const = default;

 private:
  std::string text_;
  CodePage page_ = CodePage::Cp437;
  bool hostText_ = false;
};

}  // namespace flopex
