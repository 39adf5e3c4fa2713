/*
 * Declares the data options on the command-line parser. They are bound to the caller's DataOptions
 * by reference, so that object must live until parsing is done.
 */
#include <CLI/CLI.hpp>

#include "dataload.h"

namespace zqrtool {

void addDataOptions(CLI::App& app, DataOptions& options) {
  // Each --data takes exactly one value, so a following positional argument is not swallowed, and
  // TakeAll gathers the repeats: --data a.csv --data b.csv gives two files.
  app.add_option("--data", options.files,
                 "the data: .jsonl (one JSON object per line), .csv or .tsv (a header row of "
                 "column names, each optionally name:type), optionally .gz; - for standard "
                 "input; repeat for several inputs of one class; default: the bundled sample")
      ->type_name("FILE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--input-format", options.inputFormat,
                 "jsonl, csv or tsv, for inputs whose name does not tell (standard input, pipes)")
      ->type_name("F")
      ->check(CLI::IsMember({"jsonl", "csv", "tsv"}));
  // Not checked here: delimiterOf judges the text when the load is planned.
  app.add_option("--delimiter", options.delimiter,
                 "the field delimiter of CSV input, one character (\\t for a tab); default , "
                 "(a tab for tsv)")
      ->type_name("C");
  app.add_option("--schema", options.schema,
                 "a JSON object mapping attribute paths to types, overriding what is inferred: "
                 "int8 uint8 int16 uint16 int32 uint32 int64 uint64 float32 float64 bool string "
                 "string16 string32 (zqr schema prints one to start from)")
      ->type_name("FILE");
}

}  // namespace zqrtool
