// The predicates of the benchmark, each in every engine's language, with the
// native C++ function that is the floor for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "rowreaders.h"

namespace re2 {
class RE2;
}

namespace bench {

// The constants of one predicate for its native function.
struct Constants {
  int64_t first = 0;
  int64_t second = 0;
  double threshold = 0;
  std::string text;
  std::shared_ptr<re2::RE2> pattern;
  std::vector<int64_t> values;
};

// Counts the rows [begin, end) that the predicate selects.  unreadable is set
// when an object of the store could not be read.
using StoreCounter = uint64_t (*)(const StoreAttributes&, const zpiHandle<zzObj>* begin,
                                  const zpiHandle<zzObj>* end, const Constants&, bool& unreadable);
using ArrayCounter = uint64_t (*)(const Rows&, size_t begin, size_t end, const Constants&);

struct Predicate {
  std::string id;      // P1, or P1@50 for the variant that selects about 50 %
  std::string family;  // P1
  std::string zqr;
  std::string sqlite;    // the WHERE clause; SQLite has GLOB where the others have regexes
  std::string duckdb;    // the WHERE clause
  std::string muparser;  // empty: not a numeric predicate
  Constants constants;
  StoreCounter countStore = nullptr;
  StoreCounter countColumns = nullptr;
  ArrayCounter countArray = nullptr;
};

// The headline predicates P1 to P7, each followed by its variants at about
// 1 %, 50 % and 99 % where the predicate allows one.
std::vector<Predicate> evaluationPredicates();

// `score > threshold`: the predicate an index on score serves.
Predicate scoreAbove(const std::string& id, const std::string& threshold);

// The variants of families, in the order of the list.
std::vector<Predicate> ofFamilies(const std::vector<Predicate>& all,
                                  const std::vector<std::string>& families);
const Predicate* findPredicate(const std::vector<Predicate>& all, const std::string& id);

}  // namespace bench
