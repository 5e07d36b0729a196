#pragma once
// The host seam of language and charsets: what the host's locale asks for,
// and the code page in which names read from a diskette are mapped to the
// host's charset.

#include "dos/charset.h"

namespace flopex {

class HostLocale {
 public:
  virtual ~HostLocale() = default;
  // Does the host's message locale ask for Chinese?
  virtual bool localePrefersChinese() = 0;
  virtual HostCharset hostCharset() = 0;
  // Code page of names read from a diskette (follows the message language).
  virtual void setDiskNameCodePage(CodePage page) = 0;
};

}  // namespace flopex
