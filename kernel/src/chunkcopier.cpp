#include "chunkcopier.h"

#include <exception>

#include "chunksum.h"
#include "heapchunk.h"

namespace zk {

ChunkCopier::~ChunkCopier() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool ChunkCopier::start() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::exception&) {  // no thread, or no memory for one
    return false;
  }
  return true;
}

void ChunkCopier::copy(const uint8_t* block, uint8_t* into) {
  {
    std::lock_guard lock(mutex_);
    block_ = block;
    into_ = into;
  }
  changed_.notify_all();
}

void ChunkCopier::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return block_ == nullptr; });
}

bool ChunkCopier::busy() {
  std::lock_guard lock(mutex_);
  return block_ != nullptr;
}

void ChunkCopier::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A copy handed over before the stop is made all the same: the writer
    // may still commit what it reserved.
    changed_.wait(lock, [this] { return block_ != nullptr || stopping_; });
    if (block_ == nullptr) return;
    const uint8_t* block = block_;
    uint8_t* into = into_;
    lock.unlock();
    HeapChunk::copyFitted(block, into);
    sealChunk(into, HeapChunk::fittedBytes(block));
    lock.lock();
    block_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace zk
