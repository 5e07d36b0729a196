// The digests of the manifests, from the host's library (Nettle, or CNG in
// the Windows test program): the published values of known messages,
// whether the bytes come at once or in pieces, and an object used again
// after finish.

#include "platform/content_digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "tests/support/digest_vectors.h"

namespace flopex {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ContentDigests, GiveThePublishedDigestsWholeOrInPieces) {
  ContentDigests reused(kAllDigests);
  for (const testing::DigestVector& v : testing::kDigestVectors) {
    SCOPED_TRACE(v.message.substr(0, 20));
    ContentDigests whole(kAllDigests);
    whole.add(bytesOf(v.message));
    const DigestTexts got = whole.finish();
    EXPECT_EQ(got.md5, v.md5);
    EXPECT_EQ(got.sha1, v.sha1);
    EXPECT_EQ(got.sha256, v.sha256);
    // In pieces of 7 bytes, through an object that finished before.
    const std::vector<uint8_t> bytes = bytesOf(v.message);
    for (size_t at = 0; at < bytes.size(); at += 7) {
      reused.add(std::span(bytes).subspan(at, std::min<size_t>(7, bytes.size() - at)));
    }
    const DigestTexts pieces = reused.finish();
    EXPECT_EQ(pieces.md5, v.md5);
    EXPECT_EQ(pieces.sha1, v.sha1);
    EXPECT_EQ(pieces.sha256, v.sha256);
  }
}

TEST(ContentDigests, GiveOnlyWhatWasAskedFor) {
  ContentDigests sha256(kSha256Only);
  sha256.add(bytesOf("abc"));
  const DigestTexts got = sha256.finish();
  EXPECT_EQ(got.md5, "");
  EXPECT_EQ(got.sha1, "");
  EXPECT_EQ(got.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace flopex
