/*
 * Rebuilds long names from the fragments met while a directory's entries are offered in order.
 * Each live fragment is checked against the number and checksum expected next, and its characters
 * go straight to their final place in a shared buffer. The next other entry is matched by
 * checksum, its text is validated, and the collection state is cleared whatever the outcome. The
 * static helpers use none of that state.
 */
#include "core/long_name_collector.h"

#include <algorithm>

namespace flopex {

namespace {

constexpr uint8_t kLastFragmentFlag = 0x40;
constexpr uint8_t kDeletedEntry = 0xE5;
constexpr uint8_t kChecksumOffset = 13;
constexpr char16_t kTerminator = 0x0000;
constexpr char16_t kPadding = 0xFFFF;
// Where the 13 UTF-16 characters of a fragment lie.
constexpr std::array<uint8_t, LongNameCollector::kCharactersPerFragment> kCharacterOffsets = {
    1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Every surrogate stands in a high-low pair.
bool surrogatesPaired(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isSurrogate(text[i])) continue;
    // A high half needs a low half right after it: D83D DE00 passes, while DE00 alone or D83D at
    // the end fails.
    if (!isHighSurrogate(text[i]) || i + 1 == text.size() || !isSurrogate(text[i + 1]) ||
        isHighSurrogate(text[i + 1])) {
      return false;
    }
    ++i;
  }
  return true;
}

}  // namespace

uint8_t LongNameCollector::checksum(const DirectoryEntry& entry) {
  const std::string name = entry.nameField() + entry.extensionField();
  uint8_t sum = 0;
  for (const char c : name) {
    // Rotates the sum right by one bit, then adds the byte modulo 256: after 'A' the sum is 41h,
    // and 'B' makes it 80h + 20h + 42h = E2h.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
  }
  return sum;
}

std::u16string LongNameCollector::offer(const DirectoryEntry& entry) {
  // The deletion mark overwrites the fragment's number, so a deleted fragment ends the collection
  // like an ordinary entry.
  if (entry.isLongNameFragment() && entry.firstByte() != kDeletedEntry) {
    takeFragment(entry);
    return {};
  }
  // The name must be taken before the reset, which keeps it from passing to a later entry.
  std::u16string name = nameFor(entry);
  fragments_ = 0;
  expected_ = 0;
  return name;
}

void LongNameCollector::takeFragment(const DirectoryEntry& fragment) {
  const uint8_t sequence = fragment.firstByte();
  const size_t number = sequence & ~kLastFragmentFlag;
  const uint8_t sum = fragmentChecksum(fragment);
  if ((sequence & kLastFragmentFlag) != 0) {
    // The last fragment comes first and starts a name, whatever came before.
    fragments_ = (number >= 1 && number <= kMaxFragments) ? number : 0;
    // For three fragments, 43h sets 3 with 2 expected, then 02h and 01h bring the expected number
    // down to 0.
    expected_ = fragments_ == 0 ? 0 : number - 1;
    checksum_ = sum;
  } else if (fragments_ != 0 && expected_ != 0 && number == expected_ && sum == checksum_) {
    --expected_;
  } else {
    // A stray fragment, one out of order or of another entry: the name is lost.
    fragments_ = 0;
    return;
  }
  // A first fragment numbered 0 or above 20 stops here, since its number would place the copy
  // outside the buffer.
  if (fragments_ == 0) return;
  const auto text = fragmentText(fragment);
  std::copy(text.begin(), text.end(), text_.begin() + (number - 1) * kCharactersPerFragment);
}

uint8_t LongNameCollector::fragmentChecksum(const DirectoryEntry& fragment) {
  return fragment.byteAt(kChecksumOffset);
}

std::array<char16_t, LongNameCollector::kCharactersPerFragment> LongNameCollector::fragmentText(
    const DirectoryEntry& fragment) {
  std::array<char16_t, kCharactersPerFragment> text{};
  for (size_t i = 0; i < kCharactersPerFragment; ++i) text[i] = fragment.u16At(kCharacterOffsets[i]);
  return text;
}

std::u16string LongNameCollector::nameFor(const DirectoryEntry& entry) const {
  if (fragments_ == 0 || expected_ != 0 || checksum(entry) != checksum_) return {};
  return spelledName(std::u16string_view(text_.data(), fragments_ * kCharactersPerFragment));
}

std::u16string LongNameCollector::spelledName(std::u16string_view all) {
  const size_t capacity = all.size();
  size_t length = all.find(kTerminator);
  // With two fragments (26 characters) the terminator may stand at 13 to 25; at 12 the second
  // fragment would be superfluous, and the name is refused.
  if (length == std::u16string_view::npos) {
    length = capacity;
  } else {
    // The end lies in the last fragment, and only padding follows it.
    if (length + kCharactersPerFragment < capacity) return {};
    for (size_t i = length + 1; i < capacity; ++i) {
      if (all[i] != kPadding) return {};
    }
  }
  const std::u16string_view name = all.substr(0, length);
  // Tested on the joined text, because a pair may straddle two fragments.
  if (!surrogatesPaired(name)) return {};
  return std::u16string(name);
}

}  // namespace flopex
