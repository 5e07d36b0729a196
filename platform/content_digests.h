#pragma once
// MD5, SHA-1 and SHA-256 of a stream of bytes, computed by the host's own
// cryptographic library (Nettle on POSIX hosts, CNG on Windows), never by
// code of this program. One object takes the bytes once and gives every
// digest it was asked for.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace flopex {

// Which digests an object computes.
struct DigestKinds {
  bool md5 = false;
  bool sha1 = false;
  bool sha256 = false;
};

inline constexpr DigestKinds kAllDigests{true, true, true};
inline constexpr DigestKinds kSha256Only{false, false, true};

// Lower-case hexadecimal digests; empty where not asked for.
struct DigestTexts {
  std::string md5;
  std::string sha1;
  std::string sha256;
};

class ContentDigests {
 public:
  explicit ContentDigests(DigestKinds kinds);
  ~ContentDigests();
  ContentDigests(const ContentDigests&) = delete;
  ContentDigests& operator=(const ContentDigests&) = delete;
  ContentDigests(ContentDigests&&) noexcept;
  ContentDigests& operator=(ContentDigests&&) noexcept;

  void add(std::span<const uint8_t> bytes);
  // The digests of everything added; the object then starts again empty.
  DigestTexts finish();

 private:
  struct State;  // the library's contexts, per host
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal of a digest's bytes.
std::string hexDigits(std::span<const uint8_t> bytes);

}  // namespace flopex
