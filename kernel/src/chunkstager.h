// Hands a load's completed chunks to a thread of the database's own, which
// commits them into the file in write transactions of its own while the load
// goes on filling the next ones, so that their page writes and syncs happen
// beside the parse rather than in the load's last commit.
//
// The thread takes what was handed over since its last commit as one batch
// (up to batchChunks): a busy disk makes batches larger, not the loader
// slower.  It only reads the chunks' blocks, and allocates nothing; the
// loader must not change or free a block it handed over until drain() has
// returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zk {

struct ClassLayout;

struct StagedChunk {
  ClassLayout* cls = nullptr;
  size_t chunk = 0;
  const uint8_t* block = nullptr;
  // Once committed, where the file's map holds the chunk (null if unknown).
  const uint8_t* inFile = nullptr;
  uint64_t fileBytes = 0;
};

class ChunkStager {
 public:
  // Commits one batch and says where each chunk lies in the file; false
  // when it could not (nothing of it is in the file).  Called on the
  // stager's thread.
  using Commit = std::function<bool(StagedChunk* chunks, size_t count)>;
  static constexpr size_t batchChunks = 64;

  ChunkStager() = default;
  ~ChunkStager();  // as stop()
  ChunkStager(const ChunkStager&) = delete;
  ChunkStager& operator=(const ChunkStager&) = delete;

  // Starts the thread; false when it cannot be started.
  bool start(Commit commit);
  // Hands a chunk over; false once a commit has failed or the stager
  // stopped (the chunk is then the caller's to write).  Throws what the
  // allocation of its place in the queue throws.
  bool add(const StagedChunk& chunk);
  // Returns once no batch is in hand and nothing waits: every chunk handed
  // over is committed, or will not be.
  void drain();
  // Ends the thread after the batch in hand; what still waits is not
  // committed.  Then the chunks handed over from committed() on are those
  // not in the file.
  void stop();
  const std::vector<StagedChunk>& handed() const { return handed_; }
  size_t committed() const { return committed_; }
  // Copies into `into` up to `most` of the committed chunks from the
  // from-th handed over on; answers how many.  While the thread runs.
  size_t committedFrom(size_t from, StagedChunk* into, size_t most);

 private:
  void run();
  bool idle() const { return failed_ || committed_ == handed_.size(); }

  Commit commit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StagedChunk> handed_;  // in the order handed over
  size_t next_ = 0;                  // handed_[committed_, next_) is the batch in hand
  size_t committed_ = 0;             // handed_[0, committed_) is in the file
  bool failed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zk
