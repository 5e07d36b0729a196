#include "core/background_digests.h"

#include <optional>
#include <utility>

namespace flopex {

BackgroundDigests::BackgroundDigests() : thread_([this] { work(); }) {}

BackgroundDigests::~BackgroundDigests() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundDigests::add(std::span<const uint8_t> bytes) {
  if (pending_.empty() || pending_.back().ends) pending_.emplace_back();
  std::vector<uint8_t>& gathered = pending_.back().bytes;
  gathered.insert(gathered.end(), bytes.begin(), bytes.end());
  pendingBytes_ += bytes.size();
  handOverWhenFull();
}

void BackgroundDigests::finish(size_t id) {
  if (pending_.empty() || pending_.back().ends) pending_.emplace_back();
  pending_.back().ends = true;
  pending_.back().id = id;
  handOverWhenFull();
}

void BackgroundDigests::handOverWhenFull() {
  // The thread is woken once for many files, not for each.
  if (pendingBytes_ >= kBatchBytes) handOver();
}

void BackgroundDigests::handOver() {
  if (pending_.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    for (Job& job : pending_) jobs_.push_back(std::move(job));
  }
  pending_.clear();
  pendingBytes_ = 0;
  changed_.notify_all();
}

std::vector<std::pair<size_t, DigestTexts>> BackgroundDigests::wait() {
  handOver();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  if (failure_) std::rethrow_exception(failure_);
  return std::exchange(done_, {});
}

void BackgroundDigests::work() {
  ContentDigests digests(kAllDigests);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    std::deque<Job> taken = std::exchange(jobs_, {});
    busy_ = true;
    lock.unlock();
    std::vector<std::pair<size_t, DigestTexts>> finished;
    std::exception_ptr failure;
    try {
      for (const Job& job : taken) {
        digests.add(job.bytes);
        if (job.ends) finished.emplace_back(job.id, digests.finish());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    for (auto& one : finished) done_.push_back(std::move(one));
    if (failure && !failure_) failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace flopex
