/*
 * Upper-cases a to z in host file names without touching the second byte of a double-byte
 * character. hostNameBytesFromCharsetName turns a charset name into a byte grouping, and
 * foldHostNameCase walks the name by that grouping.
 */
#include "dos/host_name_case.h"

#include <array>

#include "dos/charset.h"
#include "dos/dos_names.h"

namespace flopex {

namespace {

bool beginsPair(unsigned char byte, HostNameBytes bytes) {
  switch (bytes) {
    case HostNameBytes::Single:
      return false;
    case HostNameBytes::LeadPairs:
      return byte >= 0x81 && byte <= 0xFE;
    case HostNameBytes::ShiftJis:
      // Bytes A0h-DFh stand alone here, so a letter after B1h is folded, while under LeadPairs it
      // would belong to a pair.
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  }
  return false;
}

}  // namespace

HostNameBytes hostNameBytesFromCharsetName(std::string_view charset) {
  const std::string key = charsetNameKey(charset);
  // Names are listed in lower case without '-' or '_', the form the key is compared in.
  static constexpr std::array<std::string_view, 9> kLeadPairNames = {
      "gbk", "cp936", "gb18030", "big5", "big5hkscs", "cp950", "cp949", "uhc", "johab"};
  for (const std::string_view pairName : kLeadPairNames) {
    if (key == pairName) return HostNameBytes::LeadPairs;
  }
  static constexpr std::array<std::string_view, 6> kShiftJisNames = {
      "sjis", "shiftjis", "cp932", "windows31j", "mskanji", "shiftjisx0213"};
  for (const std::string_view jisName : kShiftJisNames) {
    if (key == jisName) return HostNameBytes::ShiftJis;
  }
  return HostNameBytes::Single;
}

std::string foldHostNameCase(std::string_view name, HostNameBytes bytes) {
  std::string folded(name);
  for (size_t i = 0; i < folded.size(); ++i) {
    if (beginsPair(static_cast<unsigned char>(folded[i]), bytes)) {
      // 81h 61h 61h becomes 81h 61h 41h. A lead byte at the very end stays as it is and ends the
      // loop.
      ++i;  // the pair's second byte is no letter of its own
    } else {
      folded[i] = upperAscii(folded[i]);
    }
  }
  return folded;
}

}  // namespace flopex
