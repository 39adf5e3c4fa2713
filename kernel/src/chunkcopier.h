// Copies completed chunk blocks into the room a database writer reserved for
// them in its write transaction, each sealed with its checksum, on a thread
// of its own, so that a load goes on filling the next chunk meanwhile.
//
// One copy at a time: LMDB wants a reserved value filled before the
// transaction's next update, so the writer waits for the copy in hand before
// each call into LMDB.  The thread only reads the chunk's block and writes
// the reserved bytes; every LMDB call stays on the writer's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zk {

class ChunkCopier {
 public:
  ChunkCopier() = default;
  ~ChunkCopier();  // waits for the copy in hand
  ChunkCopier(const ChunkCopier&) = delete;
  ChunkCopier& operator=(const ChunkCopier&) = delete;

  // Starts the thread when it has none; false when none can be started.
  bool start();
  // Hands over the copy of a block's fitted bytes (HeapChunk::copyFitted)
  // into `into`; the previous copy must be done (wait()).
  void copy(const uint8_t* block, uint8_t* into);
  // Returns once no copy is in hand.
  void wait();
  // Whether a copy is in hand (wait() would wait).
  bool busy();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  const uint8_t* block_ = nullptr;  // the copy in hand
  uint8_t* into_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zk
