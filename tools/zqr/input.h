// The bytes of one data input: a named file, standard input ("-"), a pipe or
// a process substitution, read at once and inflated when gzip-compressed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "loaderror.h"
#include "textbytes.h"

namespace zqrtool {

enum class DataFormat { jsonLines, csv, tsv };

struct InputText {
  std::string name;  // as the user gave it; "-" reads standard input
  TextBytes text;    // a regular file is mapped where the program allows it
};

// Reads all of input.name into input.text, inflating gzip data (told by its
// magic bytes, whatever the name says).  False with error set when the input
// does not exist, cannot be read or is a damaged gzip stream.
bool readInput(InputText& input, LoadError& error);

// The format a name stands for (.jsonl, .ndjson, .json, .csv, .tsv, each
// optionally followed by .gz); nullopt when the name does not tell.
std::optional<DataFormat> formatOfName(std::string_view name);
std::optional<DataFormat> parseDataFormat(std::string_view name);  // jsonl, csv, tsv

// A text whose lines end with a carriage return alone cannot be read as
// lines; the problem to report then, or an empty text.
std::string lineEndProblem(std::string_view text);

// How standard input and a name appear in messages.
inline std::string displayName(const std::string& name) {
  return name == "-" ? std::string("standard input") : name;
}

}  // namespace zqrtool
