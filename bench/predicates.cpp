/*
 * Builds the benchmark's predicates, each joining the query texts for the engines with a
 * hand-written native test of the same condition. A builder per shape of condition writes the
 * texts and passes them to make, which instantiates the counting loops for the matching test
 * struct and stores them as function pointers. Text and test must stay equivalent, because the
 * measures compare the row counts of the engines. The constants travel beside the test, so the
 * variants of a family share one struct.
 */
#include "predicates.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>

#include "zkernel/limits.h"
#include "zkernel/store.h"

namespace bench {
namespace {

// The native tests: what a programmer writes by hand for each predicate,
// reading each attribute once.
struct AgeAtLeast {
  // countColumns requests exactly these columns, so the mask must name every attribute that test
  // reads.
  static constexpr unsigned columns = ageColumn;
  // Row is StoreRow, ColumnRow or ArrayRow, so all three need the accessors used here.
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    return row.age() >= c.first;
  }
};
struct AgeAndSum {
  static constexpr unsigned columns = ageColumn | priceColumn | taxColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    // With the constants 18 and 50, an age of 17 fails before price and tax are read; age 20,
    // price 15, tax 21 gives 51 and passes.
    return row.age() >= c.first && row.price() * 2 + row.tax() > c.second;
  }
};
struct NameEquals {
  static constexpr unsigned columns = nameColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    return std::strcmp(row.name(), c.text.c_str()) == 0;
  }
};
struct NameMatches {
  static constexpr unsigned columns = nameColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    // The whole name must match, which is why a prefix pattern has to end in .* as in Zoe1.*; the
    // pattern must have been set, as nameMatches does.
    return RE2::FullMatch(row.name(), *c.pattern);
  }
};
struct ScoreAbove {
  static constexpr unsigned columns = scoreColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    return row.score() > c.threshold;
  }
};
struct Arithmetic {
  static constexpr unsigned columns = ageColumn | priceColumn | taxColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    // Locals keep each attribute to one read though the formula uses it twice, and make the
    // products 64-bit. Age 20, price 100, tax 15 gives 60 + 200 - 60 + 80 * 5 = 600.
    const int64_t age = row.age(), price = row.price(), tax = row.tax();
    return age * 3 + price * 2 - tax * 4 + (price - age) * (tax - 10) > c.first;
  }
};
struct AgeAmong {
  static constexpr unsigned columns = ageColumn;
  template <class Row>
  static bool test(const Row& row, const Constants& c) {
    const int64_t age = row.age();
    for (int64_t value : c.values)
      if (age == value) return true;
    return false;
  }
};

// Counts over the half-open range of handles. The unreadable flag is only ever raised here, so the
// caller must start it at false and disregard the count if it comes back true.
template <class Test>
uint64_t countStore(const StoreAttributes& attributes, const zpiHandle<zzObj>* begin,
                    const zpiHandle<zzObj>* end, const Constants& constants, bool& unreadable) {
  uint64_t count = 0;
  for (const zpiHandle<zzObj>* object = begin; object != end; ++object) {
    StoreRow row(attributes, *object);
    count += Test::test(row, constants) ? 1 : 0;
    unreadable = unreadable || row.unreadable;
  }
  return count;
}

// The objects (all of the class, in creation order) are cut where a chunk of
// the class ends, so that each run lies in one chunk; within a run the test
// reads the cells as it reads arrays.
template <class Test>
uint64_t countColumns(const StoreAttributes& attributes, const zpiHandle<zzObj>* begin,
                      const zpiHandle<zzObj>* end, const Constants& constants, bool& unreadable) {
  constexpr uint64_t chunkRows = uint64_t{1} << zk::kChunkRowsShift;
  const zk::Store& store = zk::Store::instance();
  uint64_t count = 0;
  for (const zpiHandle<zzObj>* at = begin; at != end;) {
    // The mask gives the remainder because a chunk's size is a power of two. Were it 1024 rows,
    // ordinal 1000 would leave at most 24 rows for this run.
    const uint64_t intoChunk = store.ordinalOf(*at) & (chunkRows - 1);
    const size_t n = std::min<size_t>(static_cast<size_t>(end - at), chunkRows - intoChunk);
    ColumnRuns runs;
    // A failed read ends the count early, so the number returned covers just the runs before it.
    if (!runs.read(attributes, Test::columns, *at, n)) {
      unreadable = true;
      return count;
    }
    for (size_t i = 0; i < n; ++i) count += Test::test(ColumnRow(runs, i), constants) ? 1 : 0;
    at += n;
  }
  return count;
}

template <class Test>
uint64_t countArray(const Rows& rows, size_t begin, size_t end, const Constants& constants) {
  uint64_t count = 0;
  for (size_t i = begin; i < end; ++i) count += Test::test(ArrayRow(rows, i), constants) ? 1 : 0;
  return count;
}

template <class Test>
Predicate make(std::string id, std::string zqr, std::string sqlite, std::string duckdb,
               std::string muparser, Constants constants) {
  Predicate p;
  // "P1@50" belongs to family "P1"; without an @ the whole id is the family. This must come before
  // id is moved from.
  p.family = id.substr(0, id.find('@'));
  p.id = std::move(id);
  p.zqr = std::move(zqr);
  p.sqlite = std::move(sqlite);
  p.duckdb = std::move(duckdb);
  p.muparser = std::move(muparser);
  p.constants = std::move(constants);
  p.countStore = &countStore<Test>;
  // A test that declares no columns mask still compiles and keeps the default countColumns of
  // Predicate.
  if constexpr (requires { Test::columns; }) p.countColumns = &countColumns<Test>;
  p.countArray = &countArray<Test>;
  return p;
}

Predicate ageAtLeast(const std::string& id, int64_t age) {
  const std::string text = "age >= " + std::to_string(age);
  return make<AgeAtLeast>(id, text, text, text, text, {.first = age});
}

Predicate ageAndSum(const std::string& id, int64_t age, int64_t sum) {
  const std::string left = "age >= " + std::to_string(age);
  const std::string right = "(price * 2 + tax) > " + std::to_string(sum);
  // The SQL engines get AND where zqr and muparser get &&.
  return make<AgeAndSum>(id, left + " && " + right, left + " AND " + right, left + " AND " + right,
                         left + " && " + right, {.first = age, .second = sum});
}

// The regex and the glob must select the same names, since SQLite is given the glob. Both are
// pasted between quotes unescaped, so neither may contain a quote.
Predicate nameMatches(const std::string& id, const std::string& regex, const std::string& glob) {
  Constants c;
  // Compiled once here and shared by copies of the constants, so counting never includes
  // compiling.
  c.pattern = std::make_shared<RE2>(regex);
  return make<NameMatches>(id, "name =~ \"" + regex + "\"", "name GLOB '" + glob + "'",
                           "regexp_full_match(name, '" + regex + "')", "", c);
}

Predicate arithmetic(const std::string& id, int64_t threshold) {
  const std::string text =
      "age * 3 + price * 2 - tax * 4 + (price - age) * (tax - 10) > " + std::to_string(threshold);
  return make<Arithmetic>(id, text, text, text, text, {.first = threshold});
}

Predicate ageAmong(const std::string& id, const std::vector<int64_t>& values) {
  std::string zqr, sql;
  for (int64_t value : values) {
    // The separator goes before each value but the first: 3 and 14 give "age == 3 || age == 14"
    // and "age = 3 OR age = 14".
    if (!zqr.empty()) {
      zqr += " || ";
      sql += " OR ";
    }
    zqr += "age == " + std::to_string(value);
    sql += "age = " + std::to_string(value);
  }
  return make<AgeAmong>(id, zqr, sql, sql, zqr, {.values = values});
}

}  // namespace

// The threshold comes as text so that every engine sees the same digits; std::stod throws if it is
// not a number.
Predicate scoreAbove(const std::string& id, const std::string& threshold) {
  const std::string text = "score > " + threshold;
  return make<ScoreAbove>(id, text, text, text, text, {.threshold = std::stod(threshold)});
}

std::vector<Predicate> evaluationPredicates() {
  // The constants of the variants were chosen from the distributions of the
  // generated columns; the table prints the selectivity each one reached.
  std::vector<Predicate> all;
  all.push_back(ageAtLeast("P1", 18));
  all.push_back(ageAtLeast("P1@1", 99));
  all.push_back(ageAtLeast("P1@50", 50));
  all.push_back(ageAtLeast("P1@99", 1));
  all.push_back(ageAndSum("P2", 18, 50));
  all.push_back(ageAndSum("P2@1", 18, 210));
  all.push_back(ageAndSum("P2@50", 18, 85));
  all.push_back(ageAndSum("P2@99", 1, 1));
  // One name among a hundred thousand: equality has no 50 % variant.
  all.push_back(make<NameEquals>("P3", "name == \"Zoe1234\"", "name = 'Zoe1234'",
                                 "name = 'Zoe1234'", "", {.text = "Zoe1234"}));
  all.push_back(nameMatches("P4", "Zoe1.*", "Zoe1*"));
  all.push_back(nameMatches("P4@50", "[A-E].*", "[A-E]*"));
  all.push_back(nameMatches("P4@99", ".*[1-9].*", "*[1-9]*"));
  all.push_back(scoreAbove("P5", "50.5"));
  all.push_back(scoreAbove("P5@1", "99"));
  all.push_back(scoreAbove("P5@99", "1"));
  // 21 nodes: ten arithmetic and comparison operators over eleven operands.
  all.push_back(arithmetic("P6", 208));
  all.push_back(arithmetic("P6@1", 890));
  all.push_back(arithmetic("P6@99", -470));
  // Ten equalities select a tenth of the ages.
  all.push_back(ageAmong("P7", {3, 14, 25, 36, 47, 58, 69, 70, 81, 92}));
  return all;
}

// The result follows the order of families, then that of all. An unknown family adds nothing, one
// named twice is copied twice, and an empty list selects nothing.
std::vector<Predicate> ofFamilies(const std::vector<Predicate>& all,
                                  const std::vector<std::string>& families) {
  std::vector<Predicate> chosen;
  for (const std::string& family : families)
    for (const Predicate& p : all)
      if (p.family == family) chosen.push_back(p);
  return chosen;
}

// Matches the full id, so "P5" does not find "P5@1". The pointer goes into the caller's vector and
// is valid only while that is neither destroyed nor reallocated.
const Predicate* findPredicate(const std::vector<Predicate>& all, const std::string& id) {
  for (const Predicate& p : all)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace bench
