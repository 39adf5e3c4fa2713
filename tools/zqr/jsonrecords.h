// The records of a JSON lines text, one per non-blank line, parsed in large
// batches (the parser then scans many records at once, and reads ahead on a
// thread of its own).  A batch that does not line up with the lines (a record
// across two lines, two on one line, a malformed one, an integer too long for
// the parser) is parsed again line by line, for the exact answer and message.
#pragma once

#include <simdjson.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "textbytes.h"

namespace zqrtool {

// The records of the inputs' texts, laid one after another in text.
// begins[i] is where input i starts in text.
std::vector<RecordSpan> splitLines(const TextBytes& text, const std::vector<size_t>& begins);

struct ParsedRecord {
  simdjson::dom::element root;
  // The parser read the record only after integers too long for it were
  // rewritten (see jsonrecords.cpp); such a value reads as a marker text.
  bool rewritten = false;
};

// Calls visit for each record in order with its parse, stopping when visit
// returns false.  Returns false with problem set when a record is not JSON.
bool parseRecords(std::string_view paddedText, std::span<const RecordSpan> spans,
                  const std::function<bool(size_t, const ParsedRecord&)>& visit,
                  size_t& failedRecord, std::string& problem);

// The value of a rewritten integer beyond the floating range: the marker
// text that stands for it, and the infinity it reads as.
bool isInfinityMarker(std::string_view text, double& value);

}  // namespace zqrtool
