// The database attached to the process's one store.  The kernel attaches a
// database into an empty store, so every zqr.Database of the process shares
// this: work on a database runs with it attached, under the store lock held
// shared; attaching another (or loading, or filtering) takes the lock
// exclusively and detaches what was there.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "dataset.h"
#include "storelock.h"
#include "zkernel/database.h"

namespace zqrpy {

class Attachment {
 public:
  static Attachment& instance();

  // Runs work(data) with the database at path attached, under the shared
  // lock.  Throws Failure when the path holds no database the tool wrote.
  template <class Work>
  auto withDatabase(const std::string& path, Work work) {
    for (;;) {
      {
        std::shared_lock shared(storeLock());
        if (path_ == path && data_) return work(*data_);
      }
      std::unique_lock exclusive(storeLock());
      if (path_ != path || !data_) attach(path);
    }
  }

  // Runs work with the store empty and the lock held exclusively; the store
  // is emptied again afterwards.
  template <class Work>
  auto withEmptyStore(Work work) {
    std::unique_lock exclusive(storeLock());
    detach();
    struct Emptying {
      Attachment& attachment;
      ~Emptying() { attachment.detach(); }
    } emptying{*this};
    return work();
  }

  // Makes sure the attached database's class has an index on path (built in
  // memory when the file holds none).  Throws Failure when it cannot.
  void ensureIndex(const std::string& path, const std::string& attributePath);

 private:
  void attach(const std::string& path);  // exclusive lock held
  void detach();                         // exclusive lock held

  std::string path_;
  std::unique_ptr<zk::Database> database_;
  std::optional<zqrtool::Dataset> data_;
};

}  // namespace zqrpy
