#include "filter.h"

#include "attachment.h"
#include "errors.h"
#include "jsonloader.h"
#include "predicatecheck.h"
#include "runner.h"
#include "schemafile.h"
#include "zkernel/store.h"

namespace zqrpy {

std::vector<uint32_t> filterFile(const std::string& file, const std::string& predicate,
                                 const std::string& schemaFile) {
  zqrtool::LoadOptions options;
  zqrtool::LoadError error;
  if (!schemaFile.empty()) {
    if (!zqrtool::readSchemaFile(schemaFile, options.declared, error))
      throw DataFailure(error.text(), error.file, error.line);
    options.hasSchema = true;
  }
  // The records are the caller's, not the store's: they are loaded into an
  // empty store and leave it again, whatever happens.
  return Attachment::instance().withEmptyStore([&] {
    std::optional<zqrtool::Dataset> data =
        zqrtool::loadJsonLines(file, options, zk::Store::instance(), error);
    if (!data) throw DataFailure(error.text(), error.file, error.line);
    checkPredicate(data->typeNumber, predicate);
    zqrtool::RunResult result = zqrtool::runPredicate(*data, predicate, zqrtool::RunOptions{});
    if (!result.accepted) throw PredicateFailure(result.message, predicate);
    return std::move(result.records);
  });
}

}  // namespace zqrpy
