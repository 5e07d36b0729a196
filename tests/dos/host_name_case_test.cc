// Case folding of host names folds whole ASCII letters only, never the
// second byte of a double-byte character.

#include "dos/host_name_case.h"

#include <gtest/gtest.h>

#include <string>

namespace flopex {
namespace {

TEST(HostNameCaseTest, CharsetNamesGroupTheirBytes) {
  const struct {
    const char* charset;
    HostNameBytes bytes;
  } cases[] = {
      {"GBK", HostNameBytes::LeadPairs},        {"gb18030", HostNameBytes::LeadPairs},
      {"CP936", HostNameBytes::LeadPairs},      {"BIG5", HostNameBytes::LeadPairs},
      {"BIG5-HKSCS", HostNameBytes::LeadPairs}, {"SJIS", HostNameBytes::ShiftJis},
      {"Shift_JIS", HostNameBytes::ShiftJis},   {"UTF-8", HostNameBytes::Single},
      {"ANSI_X3.4-1968", HostNameBytes::Single}, {"ISO-8859-1", HostNameBytes::Single},
      {"EUC-JP", HostNameBytes::Single},        {"", HostNameBytes::Single},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostNameBytesFromCharsetName(c.charset), c.bytes) << c.charset;
  }
}

TEST(HostNameCaseTest, FoldsOnlyWholeAsciiLetters) {
  const struct {
    HostNameBytes bytes;
    std::string name;
    std::string folded;
  } cases[] = {
      // 乤 (81 61h) keeps its second byte; 丄 (81 41h) is another name
      {HostNameBytes::LeadPairs, "\x81\x61.txt", "\x81\x61.TXT"},
      {HostNameBytes::LeadPairs, "\x81\x41.txt", "\x81\x41.TXT"},
      // a GB18030 four-byte code: its second and fourth bytes are digits
      {HostNameBytes::LeadPairs, "\x81\x30\x93\x31x", "\x81\x30\x93\x31X"},
      // a lead byte at the end stands alone
      {HostNameBytes::LeadPairs, "ab\x81", "AB\x81"},
      // Shift-JIS: 81h-9Fh and E0h-FCh lead; half-width katakana (A1h-DFh) stand alone
      {HostNameBytes::ShiftJis, "\x83\x61z", "\x83\x61Z"},
      {HostNameBytes::ShiftJis, "\xB1z", "\xB1Z"},
      {HostNameBytes::ShiftJis, "\xE0\x61z", "\xE0\x61Z"},
      // single-byte charsets and UTF-8: every a to z folds
      {HostNameBytes::Single, "\x81\x61.txt", "\x81\x41.TXT"},
      {HostNameBytes::Single, "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foldHostNameCase(c.name, c.bytes), c.folded) << c.name;
  }
}

}  // namespace
}  // namespace flopex
