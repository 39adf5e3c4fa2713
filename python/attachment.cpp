/*
 * Keeps at most one database in the process's store and swaps it when work asks for another path.
 * attach() fills the members only after its last step has succeeded, so a failure leaves nothing
 * attached. ensureIndex() looks under the shared lock first and changes the store only under the
 * exclusive one.
 */
#include "attachment.h"

#include "databasefile.h"
#include "errors.h"
#include "zkernel/store.h"

namespace zqrpy {

Attachment& Attachment::instance() {
  static Attachment attachment;
  return attachment;
}

void Attachment::detach() {
  // The store is emptied while the database object still exists; the failure paths of attach()
  // keep the same order.
  data_.reset();
  zk::Store::instance().reset();
  database_.reset();
  path_.clear();
}

void Attachment::attach(const std::string& path) {
  detach();
  std::string message;
  std::unique_ptr<zk::Database> database =
      zk::Database::open(path, zk::DatabaseMode::readOnly, message);
  if (database == nullptr) throw Failure(message);
  if (!database->attach(message)) {
    zk::Store::instance().reset();
    throw Failure(message);
  }
  if (database->isEmpty()) {
    zk::Store::instance().reset();
    throw Failure(path + ": the database holds no data yet");
  }
  std::optional<zqrtool::Dataset> data = zqrtool::datasetOfDatabase(*database, message);
  if (!data) {
    zk::Store::instance().reset();
    throw Failure(message);
  }
  database_ = std::move(database);
  data_ = std::move(data);
  path_ = path;
}

void Attachment::ensureIndex(const std::string& path, const std::string& attributePath) {
  {
    std::shared_lock shared(storeLock());
    if (path_ == path && data_ && zk::Store::instance().hasIndex(data_->typeNumber, attributePath))
      return;
  }
  std::unique_lock exclusive(storeLock());
  // A shared lock cannot be upgraded, so another thread may have attached or indexed in between;
  // both tests are repeated.
  if (path_ != path || !data_) attach(path);
  zk::Store& store = zk::Store::instance();
  if (!store.hasIndex(data_->typeNumber, attributePath) &&
      !store.createIndex(data_->typeNumber, attributePath))
    throw Failure("cannot index " + attributePath + ": no attribute of that path holds values in " +
                  path);
}

}  // namespace zqrpy
