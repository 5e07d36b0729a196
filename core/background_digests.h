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
#include <vector>

#include "platform/content_digests.h"

namespace flopex {

class BackgroundDigests {
 public:
  BackgroundDigests();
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
  // Bytes of one file, and whether they are its last.
  struct Job {
    std::vector<uint8_t> bytes;
    bool ends = false;
    size_t id = 0;
  };
  void handOverWhenFull();
  void handOver();
  void work();

  static constexpr size_t kBatchBytes = 1 << 17;
  // Gathered on the walk's side, handed over some files at a time.
  std::vector<Job> pending_;
  size_t pendingBytes_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::pair<size_t, DigestTexts>> done_;
  std::thread thread_;  // last: it starts once everything above is ready
};

}  // namespace flopex
