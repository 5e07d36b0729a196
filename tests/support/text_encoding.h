#pragma once
// Expected output bytes for end-to-end tests, made with the C library's
// own converters so that they are independent of the program's tables.

#include <iconv.h>

#include <stdexcept>
#include <string>

namespace flopex::testing {

inline std::string convertText(const std::string& text, const char* from, const char* to) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no converter");
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* put = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(converter, &in, &inLeft, &put, &outLeft);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1)) throw std::runtime_error("cannot convert");
  out.resize(out.size() - outLeft);
  return out;
}

// UTF-8 text as the program's Chinese (GB2312) and English (CP437) bytes.
inline std::string gb2312(const std::string& utf8) { return convertText(utf8, "UTF-8", "GB2312"); }
inline std::string cp437(const std::string& utf8) { return convertText(utf8, "UTF-8", "IBM437"); }

}  // namespace flopex::testing
