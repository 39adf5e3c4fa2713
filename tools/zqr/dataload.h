// The tool's data side of the command line: which inputs to load (--data,
// several allowed, "-" for standard input), in which format (--input-format,
// --delimiter), with which declared types (--schema); the load itself with
// what the user should hear about it, and `zqr schema`'s output.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "zkernel/store.h"

namespace CLI {
class App;
}  // namespace CLI

namespace zqrtool {

struct DataOptions {
  std::vector<std::string> files;
  std::string inputFormat;  // jsonl, csv or tsv; empty: by each name
  std::string delimiter;    // of CSV fields; empty: "," (tab for tsv)
  std::string schema;
  unsigned threads = 1;
};

// --data, --input-format, --delimiter and --schema (dataoptions.cpp).
void addDataOptions(CLI::App& app, DataOptions& options);

// Loads the inputs (defaultFile when none is named) into the store.  Prints
// the problem, the names the mapping rule changed and the warnings of the
// load on standard error (renames only when reportRenames).
// stored: the types a database holds already, which the inputs must keep.
std::optional<Dataset> loadDataInputs(const DataOptions& options, const std::string& defaultFile,
                                      zk::Store& store, bool showProgress, bool reportRenames,
                                      const DeclaredTypes* stored = nullptr);

// The data set's schema in the --schema file's form; a renamed attribute
// carries the data's own name beside its type.
std::string schemaText(const Dataset& data);

}  // namespace zqrtool
