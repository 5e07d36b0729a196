#pragma once
// The host seam of language and charsets: what the host's locale asks for.
// The code page of names read from a diskette is not the host's: it is a
// value of the run, and travels with each name (target_name.h).

#include "platform/charset.h"

namespace flopex {

class HostLocale {
 public:
  virtual ~HostLocale() = default;
  // Does the host's message locale ask for Chinese?
  virtual bool localePrefersChinese() = 0;
  virtual HostCharset hostCharset() = 0;
};

}  // namespace flopex
