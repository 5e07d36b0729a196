// The digests from Nettle, linked into the program.

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include "platform/content_digests.h"

namespace flopex {

// Computes up to three digests of one message in a single pass. The constructor starts the
// contexts chosen in kinds, add feeds them and finish turns them into hex text; a context not
// chosen is never started, so each use checks the same flag.
struct ContentDigests::State {
  DigestKinds kinds;
  md5_ctx md5{};
  sha1_ctx sha1{};
  sha256_ctx sha256{};

  void start() {
    if (kinds.md5) md5_init(&md5);
    if (kinds.sha1) sha1_init(&sha1);
    if (kinds.sha256) sha256_init(&sha256);
  }
};

ContentDigests::ContentDigests(DigestKinds kinds) : state_(std::make_unique<State>()) {
  state_->kinds = kinds;
  state_->start();
}

// Defaulted here, where State is complete, since deleting it needs the full type.
ContentDigests::~ContentDigests() = default;
ContentDigests::ContentDigests(ContentDigests&&) noexcept = default;
ContentDigests& ContentDigests::operator=(ContentDigests&&) noexcept = default;

// Pieces may be of any size: "ab" then "c" gives the digests of "abc".
void ContentDigests::add(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  State& s = *state_;
  if (s.kinds.md5) md5_update(&s.md5, bytes.size(), bytes.data());
  if (s.kinds.sha1) sha1_update(&s.sha1, bytes.size(), bytes.data());
  if (s.kinds.sha256) sha256_update(&s.sha256, bytes.size(), bytes.data());
}

// Ends the message: a second call with no add between gives the digests of empty input.
DigestTexts ContentDigests::finish() {
  State& s = *state_;
  DigestTexts texts;
  if (s.kinds.md5) {
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&s.md5, sizeof digest, digest);
    texts.md5 = hexDigits(digest);
  }
  if (s.kinds.sha1) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&s.sha1, sizeof digest, digest);
    texts.sha1 = hexDigits(digest);
  }
  if (s.kinds.sha256) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&s.sha256, sizeof digest, digest);
    texts.sha256 = hexDigits(digest);
  }
  // Nettle's digest functions start the context again themselves.
  return texts;
}

}  // namespace flopex
