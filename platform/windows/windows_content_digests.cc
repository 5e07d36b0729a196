// The digests from Windows' own cryptography (CNG, bcrypt.dll).

// bcrypt.h needs the types windows.h gives.
#include <windows.h>
//
#include <bcrypt.h>

#include <vector>

#include "dos/runtime_error.h"
#include "platform/content_digests.h"

namespace flopex {

namespace {

// One running hash of one algorithm; a provider that cannot be had is a
// broken system, so it stops the program as a fatal error would.
class CngHash {
 public:
  explicit CngHash(LPCWSTR algorithm) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, 0))) {
      provider_ = nullptr;
      fail();
    }
    DWORD length = 0;
    ULONG got = 0;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(provider_, BCRYPT_HASH_LENGTH,
                                          reinterpret_cast<PUCHAR>(&length), sizeof length, &got,
                                          0))) {
      fail();
    }
    digestBytes_ = length;
    start();
  }
  ~CngHash() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (provider_ != nullptr) BCryptCloseAlgorithmProvider(provider_, 0);
  }
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;

  void add(std::span<const uint8_t> bytes) {
    // The call takes at most 4 GiB at a time; a diskette holds far less.
    if (!BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<PUCHAR>(bytes.data()),
                                       static_cast<ULONG>(bytes.size()), 0))) {
      fail();
    }
  }
  std::string finish() {
    std::vector<uint8_t> digest(digestBytes_);
    if (!BCRYPT_SUCCESS(
            BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
      fail();
    }
    BCryptDestroyHash(hash_);
    hash_ = nullptr;
    start();
    return hexDigits(digest);
  }

 private:
  void start() {
    // Windows 7 and later keep the hash object themselves.
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr, 0, 0))) {
      hash_ = nullptr;
      fail();
    }
  }
  [[noreturn]] static void fail() { throw RuntimeError(kRuntimeOutOfMemory, "compute digest"); }

  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  DWORD digestBytes_ = 0;
};

}  // namespace

struct ContentDigests::State {
  std::unique_ptr<CngHash> md5;
  std::unique_ptr<CngHash> sha1;
  std::unique_ptr<CngHash> sha256;
};

ContentDigests::ContentDigests(DigestKinds kinds) : state_(std::make_unique<State>()) {
  if (kinds.md5) state_->md5 = std::make_unique<CngHash>(BCRYPT_MD5_ALGORITHM);
  if (kinds.sha1) state_->sha1 = std::make_unique<CngHash>(BCRYPT_SHA1_ALGORITHM);
  if (kinds.sha256) state_->sha256 = std::make_unique<CngHash>(BCRYPT_SHA256_ALGORITHM);
}

ContentDigests::~ContentDigests() = default;
ContentDigests::ContentDigests(ContentDigests&&) noexcept = default;
ContentDigests& ContentDigests::operator=(ContentDigests&&) noexcept = default;

void ContentDigests::add(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  for (CngHash* hash : {state_->md5.get(), state_->sha1.get(), state_->sha256.get()}) {
    if (hash != nullptr) hash->add(bytes);
  }
}

DigestTexts ContentDigests::finish() {
  DigestTexts texts;
  if (state_->md5) texts.md5 = state_->md5->finish();
  if (state_->sha1) texts.sha1 = state_->sha1->finish();
  if (state_->sha256) texts.sha256 = state_->sha256->finish();
  return texts;
}

}  // namespace flopex
