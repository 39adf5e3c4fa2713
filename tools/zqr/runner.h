// Runs one predicate over the records of a data set the way the kernel's
// query path does: a qualifier per predicate, prepared, its lookup key asked
// for an index, and one qualifies call per candidate.  With several threads
// each thread has a qualifier of its own (a tree is used by one thread at a
// time) and a contiguous share of the candidates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "qr/zqrSetup.h"

namespace zqrtool {

// One prepared predicate for one thread.
class Qualifier {
 public:
  virtual ~Qualifier() = default;
  virtual bool prepare() = 0;
  // True when an index of the store can serve the key.
  virtual bool buildLookupKey() = 0;
  virtual const zzLookupKey* lookupKey() const = 0;
  virtual bool qualifies(zpiHandle<zzObj>& object, int& status) = 0;
};

// Through the installed plug-in when operators is null (the qualifier's
// prepare passes no user operators); otherwise a query set up directly with
// the operators.  Null when no plug-in is installed.
std::unique_ptr<Qualifier> makeQualifier(uint32_t typeNumber, const char* predicate,
                                         const zqrUserOperatorSet* operators);

struct RunOptions {
  unsigned threads = 1;
  const zqrUserOperatorSet* operators = nullptr;
  // The run stops once this many records qualified: the first ones in record
  // order, whether or not an index chose the candidates.
  size_t limit = SIZE_MAX;
};

struct RunResult {
  bool accepted = false;
  std::string message;            // what the plug-in signalled when it rejected the predicate
  std::vector<uint32_t> records;  // the qualifying record numbers, ascending
  size_t candidates = 0;
  size_t unknown = 0;  // qualifies answered false with status 0: the predicate was unknown
  bool indexUsed = false;
  double parseSeconds = 0;
  double keySeconds = 0;
  double qualifySeconds = 0;
};

RunResult runPredicate(const Dataset& data, const std::string& predicate,
                       const RunOptions& options);

// Parses only; the message of the rejection, if any, in message.
bool checkPredicate(const Dataset& data, const std::string& predicate,
                    const zqrUserOperatorSet* operators, std::string& message);

// The first error the plug-in signalled through the kernel since
// zk::clearReports(), or a general text when there is none.
std::string rejectionMessage();

}  // namespace zqrtool
