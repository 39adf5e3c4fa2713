// Runs one predicate over the records of a data set through the kernel's
// query path (zk::runQuery), so that the tool answers as the kernel does;
// with several threads each has a qualifier of its own and a contiguous
// share of the candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "qr/useroperators.h"

namespace zqrtool {

struct RunOptions {
  unsigned threads = 1;
  // Null: through the installed plug-in, whose qualifiers parse without user
  // operators; otherwise queries set up directly with these operators.
  const zqrUserOperatorSet* operators = nullptr;
  // The run stops once this many records qualified: the first ones in record
  // order, whether or not an index chose the candidates.
  size_t limit = SIZE_MAX;
  // Only how many records qualify is wanted (a count is printed): the
  // kernel then counts them without listing them, and RunResult::records
  // stays empty.
  bool countOnly = false;
};

struct RunResult {
  bool accepted = false;
  std::string message;            // what the plug-in signalled when it rejected the predicate
  std::vector<uint32_t> records;  // the qualifying record numbers, ascending (none when counted)
  size_t qualified = 0;           // how many records qualified, listed or only counted
  size_t candidates = 0;
  size_t unknown = 0;  // qualifies answered false with status 0: the predicate was unknown
  bool indexUsed = false;
  double parseSeconds = 0;
  double keySeconds = 0;
  double qualifySeconds = 0;
};

RunResult runPredicate(const Dataset& data, const std::string& predicate,
                       const RunOptions& options);

// A qualifier for the predicate over the class, as the runs make theirs:
// the installed plug-in's, or one with the user operators; null when no
// plug-in is installed.
std::unique_ptr<zzVirtualObjectQualifier> makeQualifier(uint32_t typeNumber,
                                                        const std::string& predicate,
                                                        const zqrUserOperatorSet* operators);

// Parses only; the message of the rejection, if any, in message.
bool checkPredicate(const Dataset& data, const std::string& predicate,
                    const zqrUserOperatorSet* operators, std::string& message);

// The first error the plug-in signalled through the kernel since
// zk::clearReports(), or a general text when there is none.
std::string rejectionMessage();

}  // namespace zqrtool
