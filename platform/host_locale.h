#pragma once
// The host seam of language and charsets: what the host's locale asks for.
// The code page of names read from a diskette is not the host's: it is a
// value of the run, and travels with each name (target_name.h).

#include <string>
#include <string_view>

#include "dos/charset.h"

namespace flopex {

class HostLocale {
 public:
  virtual ~HostLocale() = default;
  // Does the host's message locale ask for Chinese?
  virtual bool localePrefersChinese() = 0;
  virtual HostCharset hostCharset() = 0;
  // Would the host's file system make an entry of this host name, one safe
  // component, as it stands? Windows refuses device names, a trailing dot
  // or blank, and < > " | ? *, where POSIX takes every such name.
  virtual bool takesName(std::string_view hostName) = 0;
  // The key under which the file system takes names for one another: two
  // names with one key would name one entry (a-z folded on POSIX, whole
  // ASCII letters of its charset only; Windows folds case beyond ASCII).
  // namePage is the page the name's bytes are read in where the host
  // keeps DOS bytes (hostNamePage, long_name_text.h).
  virtual std::string sameNameKey(std::string_view hostName, CodePage namePage) = 0;
};

}  // namespace flopex
