/*
 * Hashes file contents on one worker thread, fed in batches through a queue. The caller gathers
 * bytes and file ends in pending_ without locking, because the worker never touches it; handOver()
 * moves it into batches_ under mutex_, and work() takes it from there. A single condition variable
 * serves both directions, so each waiter tests its own predicate again.
 */
#include "core/background_digests.h"

namespace flopex {

BackgroundDigests::BackgroundDigests(DigestKinds kinds)
    : kinds_(kinds), thread_([this] { work(); }) {
  pending_.bytes.reserve(kBufferBytes);
}

BackgroundDigests::~BackgroundDigests() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The worker leaves only when the queue is empty, so batches handed over are still hashed before
  // the join; what is still in pending_ is dropped.
  changed_.notify_all();
  thread_.join();
}

void BackgroundDigests::add(std::span<const uint8_t> bytes) {
  pending_.bytes.insert(pending_.bytes.end(), bytes.begin(), bytes.end());
  // The thread is woken once for many files, not for each.
  if (pending_.bytes.size() >= kBatchBytes) handOver();
}

void BackgroundDigests::finish(size_t id) { pending_.ends.emplace_back(pending_.bytes.size(), id); }

void BackgroundDigests::handOver() {
  if (pending_.bytes.empty() && pending_.ends.empty()) return;
  Batch next;
  {
    const std::lock_guard lock(mutex_);
    batches_.push_back(std::move(pending_));
    if (!spare_.empty()) {
      next.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.bytes.clear();
  // Room for a whole batch and the cluster that ends it, so that the
  // buffer never grows by copying.
  next.bytes.reserve(kBufferBytes);
  pending_ = std::move(next);
}

std::vector<std::pair<size_t, DigestTexts>> BackgroundDigests::wait() {
  handOver();
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the worker pops a batch before hashing it, and busy_ covers that
  // time.
  changed_.wait(lock, [this] { return batches_.empty() && !busy_; });
  if (failure_) std::rethrow_exception(failure_);
  return std::exchange(done_, {});
}

void BackgroundDigests::work() {
  ContentDigests digests(kinds_);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
    if (batches_.empty()) return;
    Batch batch = std::move(batches_.front());
    batches_.pop_front();
    busy_ = true;
    lock.unlock();
    std::vector<std::pair<size_t, DigestTexts>> finished;
    std::exception_ptr failure;
    try {
      const std::span<const uint8_t> bytes(batch.bytes);
      size_t at = 0;
      for (const auto& [end, id] : batch.ends) {
        digests.add(bytes.subspan(at, end - at));
        finished.emplace_back(id, digests.finish());
        at = end;
      }
      // Bytes after the last end belong to a file still open. With 131072 bytes and one end at
      // 100, the other 130972 start the next file, and digests outlives the batch to carry on with
      // it.
      digests.add(bytes.subspan(at));
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    for (auto& one : finished) done_.push_back(std::move(one));
    if (failure && !failure_) failure_ = failure;
    spare_.push_back(std::move(batch.bytes));
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace flopex
