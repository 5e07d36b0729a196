#include "core/windows_names.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/long_name_text.h"

namespace flopex {

namespace {

constexpr uint8_t kLowerCaseName = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The 8.3 name as Windows shows it: a field whose case flag is set in lower case.
std::string shownShortName(const DirectoryEntry& entry) {
  const uint8_t flags = entry.caseFlags();
  std::string name = entry.nameField();
  std::string extension = entry.extensionField();
  if (flags & kLowerCaseName) name = lowerAscii(name);
  if (flags & kLowerCaseExtension) extension = lowerAscii(extension);
  return name + "." + extension;
}

// A host name the long name may become: one safe component, no control
// byte, no longer than a host name can be.
bool usableHostName(const std::string& host) {
  return isSafeComponent(host) && host.size() <= kMaxHostNameBytes &&
         std::none_of(host.begin(), host.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

bool WindowsNames::take(const std::string& hostName) {
  return taken_.insert(locale_.sameNameKey(hostName)).second;
}

EntryName WindowsNames::nameOf(const DirectoryEntry& stored) {
  DirectoryEntry entry = stored;
  entry.restoreE5();
  if (!enabled_) return {entry.dosName(), {}};
  std::u16string longName = collector_.offer(stored);
  // Only the files and subdirectories that are written take names.
  const uint8_t first = stored.firstByte();
  if (first == 0x00 || first == 0xE5 || first == '.' || stored.isLongNameFragment() ||
      stored.isVolumeLabel()) {
    return {entry.dosName(), {}};
  }
  if (!longName.empty()) {
    const auto host = longNameToHost(longName, host_);
    if (host && usableHostName(*host) && locale_.takesName(*host) && take(*host))
      return {TargetName::hostText(*host), std::move(longName)};
  }
  const std::string shortName = longName.empty() ? shownShortName(entry) : entry.dosName();
  take(entryHostName(shortName, diskPage_, host_));
  return {shortName, {}};
}

}  // namespace flopex
