/*
 * Answers questions about one database path by running each piece of work through
 * Attachment::withDatabase(), which attaches the path again if another has taken the store. The
 * handle keeps just the path and a closed flag, so it holds no lock or data between calls. Results
 * are returned by value and stay usable once the shared lock is released. Predicates pass
 * checkPredicate() before they are run or explained, so that a parse error carries this thread's
 * own message.
 */
#include "database.h"

#include "attachment.h"
#include "errors.h"
#include "explaincommand.h"
#include "predicatecheck.h"
#include "runner.h"

namespace zqrpy {
namespace {

// The stored leaf paths that a name of the data stands for: itself, or the
// leaves of the object or array it names.
std::vector<std::string> leavesOf(const zqrtool::Dataset& data, const std::string& field) {
  std::string path = data.attributePathOf(field);
  std::vector<std::string> leaves;
  // The character after the prefix must start a member or an element: "a.b" takes "a.b.c" and
  // "a.b[0]" but not "a.bc".
  for (const std::string& stored : data.paths)
    if (stored == path || (stored.starts_with(path) && stored.size() > path.size() &&
                           (stored[path.size()] == '.' || stored[path.size()] == '[')))
      leaves.push_back(stored);
  if (leaves.empty()) throw Failure("no attribute \"" + field + "\" in " + data.file);
  return leaves;
}

}  // namespace

DatabaseHandle::DatabaseHandle(std::string path) : path_(std::move(path)) {
  Attachment::instance().withDatabase(path_, [](const zqrtool::Dataset&) { return 0; });
}

// close() sets the flag and detaches nothing, so each operation calls this before it turns to the
// attachment.
void DatabaseHandle::mustBeOpen() const {
  if (closed_) throw Failure(path_ + ": the database is closed");
}

std::vector<uint32_t> DatabaseHandle::ids(const std::string& predicate,
                                          const std::vector<std::string>& indexes,
                                          unsigned threads) {
  mustBeOpen();
  Attachment& attachment = Attachment::instance();
  // The name is resolved in one locked step and the index built in another. ensureIndex() may take
  // the store lock exclusively, so calling it from inside the work, with the shared lock held,
  // would block this thread on itself.
  for (const std::string& index : indexes) {
    std::string attributePath = attachment.withDatabase(
        path_, [&](const zqrtool::Dataset& data) { return data.attributePathOf(index); });
    attachment.ensureIndex(path_, attributePath);
  }
  return attachment.withDatabase(path_, [&](const zqrtool::Dataset& data) {
    checkPredicate(data.typeNumber, predicate);
    zqrtool::RunOptions options;
    options.threads = threads;
    zqrtool::RunResult result = zqrtool::runPredicate(data, predicate, options);
    if (!result.accepted) throw PredicateFailure(result.message, predicate);
    return std::move(result.records);
  });
}

RecordRows DatabaseHandle::records(const std::vector<uint32_t>& ids,
                                   const std::vector<std::string>& fields) {
  mustBeOpen();
  return Attachment::instance().withDatabase(path_, [&](const zqrtool::Dataset& data) {
    std::vector<std::string> paths;
    // Without fields the loop below adds nothing. Otherwise columns follow the order of fields,
    // and a leaf reached twice, as by "a" and "a.b", gets two columns.
    if (fields.empty()) paths = data.paths;
    for (const std::string& field : fields)
      for (std::string& leaf : leavesOf(data, field)) paths.push_back(std::move(leaf));
    std::string problem;
    std::optional<zqrtool::RecordValues> values = zqrtool::RecordValues::make(data, paths, problem);
    if (!values) throw Failure(problem);
    RecordRows rows;
    // Keys, values and the cells of each row all use the column numbers of paths.
    for (const std::string& path : paths) rows.keys.push_back(data.sourcePathOf(path));
    rows.rows.reserve(ids.size());
    for (uint32_t id : ids) {
      // An id is a position in data.records: with 3 records, 0 to 2 are valid, and 3 fails the
      // whole call. Ids may repeat or come in any order; each gives a row.
      if (id >= data.records.size()) throw Failure("no record " + std::to_string(id));
      auto& row = rows.rows.emplace_back();
      row.reserve(paths.size());
      for (size_t column = 0; column < paths.size(); ++column)
        row.push_back(values->value(column, data.records[id]));
    }
    return rows;
  });
}

std::string DatabaseHandle::explain(const std::string& predicate) {
  mustBeOpen();
  return Attachment::instance().withDatabase(path_, [&](const zqrtool::Dataset& data) {
    checkPredicate(data.typeNumber, predicate);
    std::string problem;
    std::optional<std::string> text =
        zqrtool::explainText(data, nullptr, predicate, zqrtool::ExplainFormat::dump, problem);
    if (!text) throw PredicateFailure(problem, predicate);
    return *text;
  });
}

void DatabaseHandle::check(const std::string& predicate) {
  mustBeOpen();
  Attachment::instance().withDatabase(path_, [&](const zqrtool::Dataset& data) {
    checkPredicate(data.typeNumber, predicate);
    return 0;
  });
}

std::vector<std::pair<std::string, std::string>> DatabaseHandle::schema() {
  mustBeOpen();
  return Attachment::instance().withDatabase(path_, [&](const zqrtool::Dataset& data) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const zqrtool::SchemaEntry& entry : data.schema)
      entries.emplace_back(data.sourcePathOf(entry.path),
                           std::string(zqrtool::columnTypeName(entry.type)));
    return entries;
  });
}

size_t DatabaseHandle::recordCount() {
  mustBeOpen();
  return Attachment::instance().withDatabase(
      path_, [](const zqrtool::Dataset& data) { return data.records.size(); });
}

}  // namespace zqrpy
