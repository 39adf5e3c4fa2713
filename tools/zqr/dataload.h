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

// What a load of the options' inputs takes: the files (defaultFile when
// none is named), their one format, and the loaders' options with the
// declared types (the schema's, and stored: those a database holds
// already, which the inputs must keep).  nullopt, having complained, for
// options that do not fit together.
struct LoadPlan {
  std::vector<std::string> files;
  DataFormat format = DataFormat::jsonLines;
  LoadOptions load;
};
std::optional<LoadPlan> planLoad(const DataOptions& options, const std::string& defaultFile,
                                 const DeclaredTypes* stored = nullptr);

// The inputs' texts loaded by the plan's loader.
std::optional<Dataset> loadTexts(std::vector<InputText> inputs, const LoadPlan& plan,
                                 zk::Store& store, LoadError& error);

// Prints the names the mapping rule changed (when printRenames) and the
// load's warnings on standard error.
void reportLoad(const Dataset& data, bool printRenames);

// Loads the inputs (defaultFile when none is named) into the store.  Prints
// the problem, the names the mapping rule changed and the warnings of the
// load on standard error (renames only when reportRenames).
// stored: the types a database holds already, which the inputs must keep.
// readAgain, when given, asks for LoadOptions::writeWhileReading: it is set,
// with nothing printed, when the load must be done again without it.
std::optional<Dataset> loadDataInputs(const DataOptions& options, const std::string& defaultFile,
                                      zk::Store& store, bool showProgress, bool reportRenames,
                                      const DeclaredTypes* stored = nullptr,
                                      bool* readAgain = nullptr);

// The data set's schema in the --schema file's form; a renamed attribute
// carries the data's own name beside its type.
std::string schemaText(const Dataset& data);

}  // namespace zqrtool
