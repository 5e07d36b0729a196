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

std::string WindowsNames::keyOf(const TargetName& name) const {
  return locale_.sameNameKey(entryHostName(name, host_), hostNamePage(name, host_));
}

bool WindowsNames::take(const TargetName& name) { return taken_.insert(keyOf(name)).second; }

std::optional<std::string> WindowsNames::usableLongName(const std::u16string& longName) const {
  if (!enabled_ || longName.empty()) return std::nullopt;
  auto host = longNameToHost(longName, host_);
  if (!host || !usableHostName(*host, host_) || !locale_.takesName(*host)) return std::nullopt;
  return host;
}

TargetName WindowsNames::shortNameOf(const DirectoryEntry& entry, bool hasLongName) const {
  return TargetName(enabled_ && !hasLongName ? shownShortName(entry, diskPage_) : entry.dosName(),
                    diskPage_);
}

EntryName WindowsNames::nameOf(const DirectoryEntry& stored) {
  DirectoryEntry entry = stored;
  entry.restoreE5();
  std::u16string longName = enabled_ ? collector_.offer(stored) : std::u16string();
  // Only the files and subdirectories that are written take names.
  const uint8_t first = stored.firstByte();
  if (first == 0x00 || first == 0xE5 || first == '.' || stored.isLongNameFragment() ||
      stored.isVolumeLabel()) {
    return {TargetName(entry.dosName(), diskPage_), {}};
  }
  const auto host = usableLongName(longName);
  if (host && take(TargetName::hostText(*host))) {
    return {TargetName::hostText(*host), std::move(longName)};
  }
  const TargetName shortName = shortNameOf(entry, !longName.empty());
  take(shortName);
  return {shortName, {}};
}

RecoveredName WindowsNames::recoveredNameOf(const DirectoryEntry& restored,
                                            const std::u16string& longName) const {
  RecoveredName recovered;
  if (const auto host = usableLongName(longName)) {
    recovered.name = {TargetName::hostText(*host), longName};
  } else {
    recovered.name = {shortNameOf(restored, !longName.empty()), {}};
  }
  recovered.key = keyOf(recovered.name.services);
  recovered.taken = taken_.count(recovered.key) != 0;
  return recovered;
}

}  // namespace flopex
