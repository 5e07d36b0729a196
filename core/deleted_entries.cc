#include "core/deleted_entries.h"

#include <optional>
#include <string_view>

#include "core/long_name_collector.h"

namespace flopex {

namespace {

constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kUnknownFirstByte = '_';

// The byte an 8.3 name holds for the long name's first character: a letter
// upper-cased, a digit or one of the signs DOS allows as it stands.
std::optional<uint8_t> shortNameByte(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<uint8_t>(c - u'a' + 'A');
  if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return static_cast<uint8_t>(c);
  constexpr std::u16string_view kSigns = u"!#$%&'()-@^_`{}~";
  if (kSigns.find(c) != std::u16string_view::npos) return static_cast<uint8_t>(c);
  return std::nullopt;
}

// The long name the fragments spell for the restored entry, from the one
// next to it backwards, as long as each carries the entry's checksum.
std::u16string deletedLongName(const DirectoryEntry& restored,
                               std::span<const DirectoryEntry> fragments) {
  const uint8_t sum = LongNameCollector::checksum(restored);
  std::u16string text;
  for (size_t taken = 0; taken < fragments.size() && taken < LongNameCollector::kMaxFragments;
       ++taken) {
    const DirectoryEntry& fragment = fragments[fragments.size() - 1 - taken];
    if (LongNameCollector::fragmentChecksum(fragment) != sum) break;
    const auto part = LongNameCollector::fragmentText(fragment);
    text.append(part.begin(), part.end());
    // The fragment that holds the end of the text is the name's last.
    if (std::u16string_view(part.data(), part.size()).find(u'\0') != std::u16string_view::npos) {
      break;
    }
  }
  return LongNameCollector::spelledName(text);
}

}  // namespace

bool isDeletedEntry(const DirectoryEntry& stored) { return stored.firstByte() == kDeletedMark; }

DeletedEntry restoreDeletedEntry(const DirectoryEntry& stored,
                                 std::span<const DirectoryEntry> fragmentsBefore) {
  if (!fragmentsBefore.empty()) {
    const auto first = shortNameByte(LongNameCollector::fragmentText(fragmentsBefore.back())[0]);
    if (first) {
      DeletedEntry candidate{stored.withFirstByte(*first), {}};
      candidate.longName = deletedLongName(candidate.entry, fragmentsBefore);
      if (!candidate.longName.empty()) return candidate;
    }
  }
  return {stored.withFirstByte(kUnknownFirstByte), {}};
}

const DeletedEntry* DeletedEntryFinder::offer(const DirectoryEntry& stored) {
  if (isDeletedEntry(stored) && stored.isLongNameFragment()) {
    // A name has at most 20 fragments; older ones cannot belong to it.
    if (fragments_.size() == LongNameCollector::kMaxFragments) fragments_.erase(fragments_.begin());
    fragments_.push_back(stored);
    return nullptr;
  }
  const DeletedEntry* answer = nullptr;
  if (isDeletedEntry(stored) && !stored.isVolumeLabel()) {
    found_.push_back(restoreDeletedEntry(stored, fragments_));
    answer = &found_.back();
  }
  fragments_.clear();
  return answer;
}

}  // namespace flopex
