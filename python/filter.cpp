#include "filter.h"

#include <mutex>

#include "errors.h"
#include "filetext.h"
#include "jsonloader.h"
#include "runner.h"
#include "schemafile.h"
#include "storelock.h"
#include "zkernel/errors.h"
#include "zkernel/store.h"

namespace zqrpy {

std::vector<uint32_t> filterFile(const std::string& file, const std::string& predicate,
                                 const std::string& schemaFile) {
  zqrtool::LoadOptions options;
  zqrtool::LoadError error;
  if (!schemaFile.empty() && !zqrtool::readSchemaFile(schemaFile, options.declared, error))
    throw DataFailure(error.text(), error.file, error.line);
  options.className = "Records";
  std::unique_lock exclusive(storeLock());
  zk::Store& store = zk::Store::instance();
  std::optional<zqrtool::Dataset> data = zqrtool::loadJsonLines(file, options, store, error);
  if (!data) throw DataFailure(error.text(), error.file, error.line);
  // The records are the caller's, not the store's: whatever happens, they
  // leave the store again.
  struct Removal {
    zk::Store& store;
    std::vector<zpiHandle<zzObj>>& records;
    ~Removal() { zqrtool::removeObjects(store, records); }
  } removal{store, data->records};
  zk::clearReports();
  zqrtool::RunResult result = zqrtool::runPredicate(*data, predicate, zqrtool::RunOptions{});
  if (!result.accepted) throw PredicateFailure(result.message, predicate);
  return result.records;
}

}  // namespace zqrpy
