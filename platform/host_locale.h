#pragma once
// The host seam of language and charsets: what the host's locale asks for,
// and the code page in which names read from a diskette are mapped to the
// host's charset.

#include <string>
#include <string_view>

#include "platform/charset.h"

namespace flopex {

class HostLocale {
 public:
  virtual ~HostLocale() = default;
  // Does the host's message locale ask for Chinese?
  virtual bool localePrefersChinese() = 0;
  virtual HostCharset hostCharset() = 0;
  // Code page of names read from a diskette (follows the message language).
  virtual void setDiskNameCodePage(CodePage page) = 0;
  // Would the host's file system make an entry of this host name, one safe
  // component, as it stands? Windows refuses device names, a trailing dot
  // or blank, and < > " | ? *, where POSIX takes every such name.
  virtual bool takesName(std::string_view hostName) = 0;
  // The key under which the file system takes names for one another: two
  // names with one key would name one entry (a-z folded on POSIX, whole
  // ASCII letters of its charset only; Windows folds case beyond ASCII).
  virtual std::string sameNameKey(std::string_view hostName) = 0;
};

}  // namespace flopex
