#include "core/windows_names.h"

#include <algorithm>

#include "dos/dos_names.h"
#include "dos/long_name_text.h"

namespace flopex {

namespace {

constexpr uint8_t kLowerCaseName = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;

// The 8.3 name as Windows shows it: a field whose case flag is set in lower
// case, each field read in the page on its own.
std::string shownShortName(const DirectoryEntry& entry, CodePage page) {
  const uint8_t flags = entry.caseFlags();
  std::string name = entry.nameField();
  std::string extension = entry.extensionField();
  if (flags & kLowerCaseName) name = lowerAscii(name, page);
  if (flags & kLowerCaseExtension) extension = lowerAscii(extension, page);
  return name + "." + extension;
}

// A host name the long name may become: one safe component, no control
// byte, no longer than a host name can be.
bool usableHostName(const std::string& host, HostCharset charset) {
  return isSafeComponent(host, hostNamePage(TargetName::hostText(host), charset)) &&
         host.size() <= kMaxHostNameBytes &&
         std::none_of(host.begin(), host.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

bool WindowsNames::take(const TargetName& name) {
  return taken_.insert(locale_.sameNameKey(entryHostName(name, host_), hostNamePage(name, host_))).second;
}

EntryName WindowsNames::nameOf(const DirectoryEntry& stored) {
  DirectoryEntry entry = stored;
  entry.restoreE5();
  if (!enabled_) return {TargetName(entry.dosName(), diskPage_), {}};
  std::u16string longName = collector_.offer(stored);
  // Only the files and subdirectories that are written take names.
  const uint8_t first = stored.firstByte();
  if (first == 0x00 || first == 0xE5 || first == '.' || stored.isLongNameFragment() ||
      stored.isVolumeLabel()) {
    return {TargetName(entry.dosName(), diskPage_), {}};
  }
  if (!longName.empty()) {
    const auto host = longNameToHost(longName, host_);
    if (host && usableHostName(*host, host_) && locale_.takesName(*host) && take(TargetName::hostText(*host)))
      return {TargetName::hostText(*host), std::move(longName)};
  }
  const TargetName shortName(longName.empty() ? shownShortName(entry, diskPage_) : entry.dosName(),
                             diskPage_);
  take(shortName);
  return {shortName, {}};
}

}  // namespace flopex
