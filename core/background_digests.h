#pragma once
// The digests of a walk's files, computed on a thread of their own: the
// walk hands over the bytes it writes and goes on writing while they are
// hashed, so that the hashing costs little more than the writing itself.
// The files' digests are all there once wait() returns.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/content_digests.h"

namespace flopex {

class BackgroundDigests {
 public:
  explicit BackgroundDigests(DigestKinds kinds = kAllDigests);
  ~BackgroundDigests();
  BackgroundDigests(const BackgroundDigests&) = delete;
  BackgroundDigests& operator=(const BackgroundDigests&) = delete;

  // Bytes of the file being hashed, in order.
  void add(std::span<const uint8_t> bytes);
  // The file ends: its digests are to be known as number `id`.
  void finish(size_t id);
  // Waits until every file handed over is hashed; the digests by id. A
  // failure of the library on the thread is thrown here.
  std::vector<std::pair<size_t, DigestTexts>> wait();

 private:
  // Bytes of some files, and where in them which file ends.
  struct Batch {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> ends;  // offset in bytes, id
  };
  void handOver();
  void work();

  static constexpr size_t kBatchBytes = 1 << 17;
  static constexpr size_t kBufferBytes = kBatchBytes + (1 << 16);
  const DigestKinds kinds_;
  // Gathered on the walk's side, handed over some files at a time.
  Batch pending_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> batches_;
  // Byte buffers the thread is done with, used again: a fresh one for each
  // batch would cost the host a page fault for every page.
  std::vector<std::vector<uint8_t>> spare_;
  bool busy_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::pair<size_t, DigestTexts>> done_;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace flopex
