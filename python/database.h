// zqr.Database's native part: a database path whose work runs with that
// database attached (attachment.h).  Nothing here needs the GIL except
// turning values into Python objects (values.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recordvalues.h"

namespace zqrpy {

// The values of chosen attributes of some records, gathered without the GIL.
struct RecordRows {
  std::vector<std::string> keys;  // the leaf paths, as the data names them
  std::vector<std::vector<std::optional<zqrtool::AttributeValue>>> rows;
};

class DatabaseHandle {
 public:
  // Opens the database once, to fail at once when the path holds none.
  explicit DatabaseHandle(std::string path);

  const std::string& path() const { return path_; }
  void close() { closed_ = true; }

  std::vector<uint32_t> ids(const std::string& predicate, const std::vector<std::string>& indexes,
                            unsigned threads);
  // fields are names of the data (leaves, or objects and arrays standing for
  // their leaves); empty: every stored attribute.
  RecordRows records(const std::vector<uint32_t>& ids, const std::vector<std::string>& fields);
  std::string explain(const std::string& predicate);
  void check(const std::string& predicate);
  std::vector<std::pair<std::string, std::string>> schema();
  size_t recordCount();

 private:
  void mustBeOpen() const;

  std::string path_;
  bool closed_ = false;
};

}  // namespace zqrpy
