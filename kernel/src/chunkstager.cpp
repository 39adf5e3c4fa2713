/*
 * Queues completed chunks and lets one background thread pass them in batches to the commit
 * function given to start. Under mutex_, two indexes split the queue into committed, in hand and
 * waiting: next_ moves when a batch is taken, committed_ only once its commit has succeeded. The
 * first failed commit ends the committing for good, so the committed chunks are always an unbroken
 * front of the queue. start must come before add, which refuses chunks while no thread runs.
 */
#include "chunkstager.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace zk {

ChunkStager::~ChunkStager() { stop(); }

bool ChunkStager::start(Commit commit) {
  if (thread_.joinable()) return true;
  try {
    commit_ = std::move(commit);
    thread_ = std::thread([this] { run(); });
  } catch (const std::exception&) {  // no thread, or no memory for one
    return false;
  }
  return true;
}

bool ChunkStager::add(const StagedChunk& chunk) {
  {
    std::lock_guard lock(mutex_);
    if (failed_ || stopping_ || !thread_.joinable()) return false;
    handed_.push_back(chunk);
  }
  changed_.notify_all();
  return true;
}

void ChunkStager::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !thread_.joinable() || idle(); });
}

void ChunkStager::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

size_t ChunkStager::committedFrom(size_t from, StagedChunk* into, size_t most) {
  std::lock_guard lock(mutex_);
  if (from >= committed_) return 0;
  const size_t count = std::min(most, committed_ - from);
  std::copy_n(handed_.begin() + static_cast<std::ptrdiff_t>(from), count, into);
  return count;
}

void ChunkStager::run() {
  std::array<StagedChunk, batchChunks> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return (next_ < handed_.size() && !failed_) || stopping_; });
    if (stopping_) return;
    const size_t count = std::min(batchChunks, handed_.size() - next_);
    // The batch is copied out because add may grow handed_, and so move its entries, while the
    // lock is off for the commit.
    std::copy_n(handed_.begin() + static_cast<std::ptrdiff_t>(next_), count, batch.begin());
    next_ += count;
    lock.unlock();
    bool committed = false;
    try {
      committed = commit_(batch.data(), count);
    } catch (const std::exception&) {  // no memory: the batch stays out
    }
    lock.lock();
    // Brings back what the commit wrote into its copies. Only this thread moves next_, so the
    // batch still begins at next_ - count.
    if (committed)
      std::copy_n(batch.begin(), count,
                  handed_.begin() + static_cast<std::ptrdiff_t>(next_ - count));
    // After a failure the rest goes into the load's last transaction, which
    // reports what is wrong if it fails too.
    if (committed)
      committed_ = next_;
    else
      failed_ = true;
    changed_.notify_all();
  }
}

}  // namespace zk
