// The batch form against the tree, object by object, over generated predicates
// and data: the same objects qualify, the same objects fail, every user
// operator is called for the same objects with the same operands, and the same
// diagnostics are printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/parsing.h"
#include "qr/batch/program.h"
#include "qr/evaluationplan.h"
#include "qr/tree/value.h"
#include "qr/useroperators.h"
#include "zkernel/limits.h"
#include "zkernel/store.h"

namespace {

struct Attribute {
  const char* name;
  ztiBaseType type;
  uint32_t length;  // characters of a text, 0 for a scalar
};

const Attribute kAttributes[] = {
    {"c", ztiChar, 0},      {"i8", ztiInt8, 0},    {"u8", ztiUInt8, 0},   {"i16", ztiInt16, 0},
    {"u16", ztiUInt16, 0},  {"i32", ztiInt32, 0},  {"u32", ztiUInt32, 0}, {"i64", ztiInt64, 0},
    {"u64", ztiUInt64, 0},  {"c16", ztiChar16, 0}, {"c32", ztiChar32, 0}, {"b", ztiBool, 0},
    {"f", ztiFloat32, 0},   {"d", ztiFloat64, 0},  {"name", ztiChar, 8},  {"wide", ztiChar16, 8},
    {"wider", ztiChar32, 8}};

const char* const kIntegerOperands[] = {"c",
                                        "i8",
                                        "u8",
                                        "i16",
                                        "u16",
                                        "i32",
                                        "u32",
                                        "i64",
                                        "u64",
                                        "c16",
                                        "c32",
                                        "b",
                                        "id",
                                        "ref->i64",
                                        "arr[1]",
                                        "0",
                                        "1",
                                        "2",
                                        "-1",
                                        "7",
                                        "255",
                                        "'a'",
                                        "-128",
                                        "65536",
                                        "2147483648",
                                        "9223372036854775807",
                                        "9223372036854775808",
                                        "18446744073709551615",
                                        "0xFF"};
const char* const kFloatOperands[] = {"f",   "d",     "ref->d",     "0.5",   "-0.0",
                                      "1.5", "1e300", "16777217.0", "-2.25", "0.1"};
const char* const kTextOperands[] = {"name",  "wide",   "wider",         "ref->name", "\"\"",
                                     "\"a\"", "\"ab\"", "\"x\xC3\xA9\"", "\"\xFF\"",  "\"b\""};
const char* const kTextFields[] = {"name", "wide", "wider", "ref->name"};
const char* const kPatternPieces[] = {"a", "b",        "x",    ".",    "*",   "+",     "?",
                                      "|", "(a|b)",    "[ab]", "[^a]", "\\.", "{1,2}", "^",
                                      "$", "\xC3\xA9", ".*",   "\xFF", "a*",  "[|]",   "(x)"};
const char* const kWideTextPieces[] = {"a", "b", "x", "ab", "\xC3\xA9", "\xE2\x82\xAC", "."};
const char* const kRelations[] = {"==", "!=", "<", "<=", ">", ">="};
const char* const kIntegerOperators[] = {"+", "-", "*", "/", "%", "<<", ">>"};
const char* const kFloatOperators[] = {"+", "-", "*", "/"};
const char* const kMatches[] = {"=~", "!~", "=~~", "!~~"};
// Operands whose values a user operator can read whole: 64-bit numbers,
// texts, literals, computed numbers and truths.
const char* const kUserOperands[] = {"i64",       "u64",       "d",        "name", "wide",
                                     "wider",     "ref->i64",  "7",        "-1.5", "\"ab\"",
                                     "(i64 + 1)", "(d * 2.0)", "(i64 > 0)"};

// The user operators record every call as the function sees it.
std::vector<std::string>* callLog = nullptr;
std::map<int64_t, std::vector<std::string>>* callsById = nullptr;

std::string describe(const void* value, int32_t type) {
  if (value == nullptr) return "null";
  char buffer[64];
  switch (type) {
    case zqrSignedInteger:
    case zqrUnsignedInteger: {
      int64_t number;
      std::memcpy(&number, value, sizeof number);
      return "i" + std::to_string(number);
    }
    case zqrFloating: {
      double number;
      std::memcpy(&number, value, sizeof number);
      std::snprintf(buffer, sizeof buffer, "f%a", number);
      return buffer;
    }
    case zqrString:
      return std::string("s") + static_cast<const char*>(value);
    case zqrString16: {
      std::string out = "w";
      for (const auto* c = static_cast<const char16_t*>(value); *c != 0; ++c)
        out += std::to_string(*c) + ",";
      return out;
    }
    case zqrString32: {
      std::string out = "W";
      for (const auto* c = static_cast<const char32_t*>(value); *c != 0; ++c)
        out += std::to_string(*c) + ",";
      return out;
    }
    case zqrTruth:
      return *static_cast<const bool*>(value) ? "T" : "F";
    default:
      return "?" + std::to_string(type);
  }
}

// A deterministic answer that depends on both operands.
bool answerFor(const std::string& call) { return std::hash<std::string>{}(call) % 3 != 0; }

bool recordCall(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  const std::string call = describe(left, leftType) + " rec " + describe(right, rightType);
  callLog->push_back(call);
  return answerFor(call);
}

// The left operand is always the object's id, so these calls say which
// object they were made for.
bool recordCallForId(const void* left, const void* right, int32_t, int32_t rightType) {
  int64_t id;
  std::memcpy(&id, left, sizeof id);
  const std::string call = describe(right, rightType);
  (*callsById)[id].push_back(call);
  return answerFor(call);
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

  uint64_t bits() {
    const uint64_t edges[] = {
        0,    1, ~uint64_t{0},      0x7F, 0x80, 0xFF, 0x8000, 0xFFFF, 0x80000000, uint64_t{1} << 63,
        0x61, 2, 0xFFFFFFFFFFFFFF80};
    return chance(0.6) ? pick(edges) : random_() % 200;
  }

  double floating() {
    const double values[] = {std::nan(""), 0.0,        -0.0,  INFINITY, -INFINITY, 0.5,
                             1.5,          16777217.0, 1e300, -2.25,    FLT_MAX};
    return chance(0.6) ? pick(values) : std::uniform_real_distribution<double>(-100, 100)(random_);
  }

  template <size_t N>
  std::string text(const char* const (&pieces)[N], size_t maxBytes) {
    std::string out;
    for (size_t i = below(4); i > 0; --i) {
      const char* piece = pick(pieces);
      if (out.size() + std::strlen(piece) <= maxBytes) out += piece;
    }
    return out;
  }

  std::string integer(int depth) {
    if (depth <= 0 || chance(0.5)) return pick(kIntegerOperands);
    return "(" + integer(depth - 1) + " " + pick(kIntegerOperators) + " " + integer(depth - 1) +
           ")";
  }

  // Floating, or integer and floating mixed.
  std::string number(int depth) {
    if (chance(0.5)) return integer(depth);
    if (depth <= 0 || chance(0.5)) return pick(kFloatOperands);
    return "(" + number(depth - 1) + " " + pick(kFloatOperators) + " " + number(depth - 1) + ")";
  }

  std::string comparison() {
    switch (below(10)) {
      case 0:
      case 1:
      case 2:
        return number(2) + " " + pick(kRelations) + " " + number(2);
      case 3:
      case 4:
        return std::string(pick(kTextOperands)) + " " + pick(kRelations) + " " +
               pick(kTextOperands);
      case 5:
      case 6: {
        const char* op = chance(0.6) ? "=~" : pick(kMatches);
        return std::string(pick(kTextFields)) + " " + op + " \"" + text(kPatternPieces, 10) + "\"";
      }
      case 7:
        // Forms with nothing to match, or the pattern on the left.
        return std::string(pick(kTextOperands)) + " " + pick(kMatches) + " " +
               (chance(0.5) ? pick(kTextOperands) : pick(kIntegerOperands));
      case 8:
        return std::string(pick(kUserOperands)) + " rec " + pick(kUserOperands);
      default:
        return std::string("id recid ") + pick(kUserOperands);
    }
  }

  std::string predicate(int depth) {
    if (depth <= 0 || chance(0.3)) return comparison();
    switch (below(5)) {
      case 0:
      case 1:
        return "(" + predicate(depth - 1) + ") && (" + predicate(depth - 1) + ")";
      case 2:
      case 3:
        return "(" + predicate(depth - 1) + ") || (" + predicate(depth - 1) + ")";
      default:
        return "!(" + predicate(depth - 1) + ")";
    }
  }

 private:
  std::mt19937 random_;
};

class BatchProperty : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    target =
        store.defineClass("Target", {{"i64", ztiInt64}, {"d", ztiFloat64}, {"name", ztiChar, 8}});
    std::vector<zk::Attribute> attributes = {
        {"id", ztiInt64}, {"arr", ztiInt32, 0, 3}, {"ref", ztiReference, 0, 0, target}};
    for (const Attribute& a : kAttributes) attributes.push_back({a.name, a.type, a.length});
    type = store.defineClass("Generated", attributes);
    ASSERT_NE(type, 0u);
    ASSERT_EQ(operators.registerOperator("rec", recordCall), 1);
    ASSERT_EQ(operators.registerOperator("recid", recordCallForId), 1);
    callLog = &calls;
    callsById = &idCalls;
  }
  void TearDown() override {
    store.reset();
    callLog = nullptr;
    callsById = nullptr;
  }

  // Objects with values missing at random, references that are null, lead
  // to a removed target or to a live one, and a few removed objects.  The
  // first complete objects miss no value, so that batches with nothing
  // unknown, and batches with something unknown after them, are read too.
  void fill(Generator& g, size_t count, size_t complete = 1500, double removed = 0.02) {
    std::vector<zpiHandle<zzObj>> targets;
    const zk::Slot ti = store.slot(target, "i64").value();
    const zk::Slot td = store.slot(target, "d").value();
    const zk::Slot tn = store.slot(target, "name").value();
    for (int i = 0; i < 20; ++i) {
      zpiHandle<zzObj> t = store.createObject(target);
      if (g.chance(0.9)) store.setInteger(t, ti, static_cast<int64_t>(g.bits()));
      if (g.chance(0.9)) store.setFloat(t, td, g.floating());
      if (g.chance(0.9)) store.setText(t, tn, g.text(kPatternPieces, 7));
      targets.push_back(t);
    }
    const zk::Slot id = store.slot(type, "id").value();
    const zk::Slot ref = store.slot(type, "ref").value();
    for (size_t n = 0; n < count; ++n) {
      zpiHandle<zzObj> object = store.createObject(type);
      ASSERT_TRUE(store.setInteger(object, id, static_cast<int64_t>(n)));
      if (g.chance(0.85)) {
        ASSERT_TRUE(store.setReference(object, ref, targets[g.below(20)]));
      }
      for (int e = 0; e < 3; ++e) {
        const zk::Slot element = store.slot(type, "arr[" + std::to_string(e) + "]").value();
        if (n < complete || g.chance(0.85)) {
          ASSERT_TRUE(store.setInteger(object, element, static_cast<int32_t>(g.bits())));
        }
      }
      for (const Attribute& a : kAttributes) {
        if (n >= complete && g.chance(0.15)) continue;  // no value
        ASSERT_TRUE(write(g, object, a, store.slot(type, a.name).value())) << a.name;
      }
      if (g.chance(removed)) store.removeObject(object);
    }
    store.removeObject(targets[0]);  // references that lead nowhere
  }

  bool write(Generator& g, zpiHandle<zzObj> object, const Attribute& a, const zk::Slot& slot) {
    if (a.length > 0)
      return store.setText(
          object, slot, a.type == ztiChar ? g.text(kPatternPieces, 7) : g.text(kWideTextPieces, 7));
    if (a.type == ztiBool) return store.setUnsigned(object, slot, g.chance(0.5) ? 1 : 0);
    if (a.type == ztiFloat32) {
      const double d = g.floating();
      const float f = std::isnan(d) || std::fabs(d) <= FLT_MAX ? static_cast<float>(d)
                                                               : std::copysign(INFINITY, d);
      return store.setBytes(object, slot, &f, sizeof f);
    }
    if (a.type == ztiFloat64) {
      const double d = g.floating();
      return store.setBytes(object, slot, &d, sizeof d);
    }
    const uint64_t bits = g.bits();
    return store.setBytes(object, slot, &bits, slot.size);  // the low bytes
  }

  // Consecutive live objects of one chunk, at candidates[first ...].
  struct Stretch {
    size_t first;
    size_t count;
  };

  // The stretches of candidates in creation order, cut short at times so
  // that batches begin at every kind of row, not only at a chunk's first.
  std::vector<Stretch> stretchesOf(const std::vector<zpiHandle<zzObj>>& candidates, Generator& g,
                                   double cut = 0.01) {
    std::vector<Stretch> stretches;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const uint64_t ordinal = store.ordinalOf(candidates[i]);
      if (!stretches.empty() && !g.chance(cut)) {
        const Stretch& last = stretches.back();
        const uint64_t previous = store.ordinalOf(candidates[last.first + last.count - 1]);
        if (ordinal == previous + 1 &&
            ordinal >> zk::kChunkRowsShift == previous >> zk::kChunkRowsShift) {
          ++stretches.back().count;
          continue;
        }
      }
      stretches.push_back({i, 1});
    }
    return stretches;
  }

  struct Answers {
    std::vector<uint32_t> qualifying;
    size_t failures = 0;
    std::vector<std::string> calls;
    std::map<int64_t, std::vector<std::string>> callsById;
    std::string printed;
  };

  Answers collect(const std::string& printed) {
    Answers answers;
    answers.calls = calls;
    std::sort(answers.calls.begin(), answers.calls.end());
    answers.callsById = idCalls;
    calls.clear();
    idCalls.clear();
    answers.printed = printed;
    return answers;
  }

  Answers objectByObject(zqrValue& root, std::vector<zpiHandle<zzObj>>& candidates) {
    std::vector<uint32_t> qualifying;
    size_t failures = 0;
    const std::string printed = testsupport::stdoutOf([&] {
      for (size_t i = 0; i < candidates.size(); ++i) {
        const int status = root.evaluate(candidates[i]);
        if (status != 0 && root.getTruth())
          qualifying.push_back(static_cast<uint32_t>(i));
        else if (status == 0)
          ++failures;
      }
    });
    Answers answers = collect(printed);
    answers.qualifying = qualifying;
    answers.failures = failures;
    return answers;
  }

  // With stretches, the candidates go over in those parts, each read in
  // place as the kernel's scan hands them out; otherwise in one call.
  // unmade: every stretch goes with its first handle alone made.
  Answers batched(zqrBatchProgram& program, std::vector<zpiHandle<zzObj>>& candidates,
                  const std::vector<Stretch>* stretches = nullptr, bool unmade = false) {
    std::vector<uint32_t> qualifying(candidates.size());
    size_t failures = 0;
    size_t found = 0;
    const std::string printed = testsupport::stdoutOf([&] {
      if (stretches == nullptr) {
        found = program.qualify(candidates.data(), candidates.size(), qualifying.data(), failures);
        return;
      }
      std::vector<zpiHandle<zzObj>> room;
      for (const Stretch& s : *stretches) {
        // Every other stretch as a scan that counts hands it over: only its
        // first handle made, the others empty until the program makes them.
        zpiHandle<zzObj>* objects = candidates.data() + s.first;
        const bool made = !unmade && (&s - stretches->data()) % 2 == 0;
        if (!made) {
          room.assign(s.count, zpiHandle<zzObj>());
          room[0] = objects[0];
          objects = room.data();
        }
        const size_t more =
            program.qualify(objects, s.count, qualifying.data() + found, failures, true, made);
        for (size_t i = found; i < found + more; ++i)
          qualifying[i] += static_cast<uint32_t>(s.first);
        found += more;
      }
    });
    qualifying.resize(found);
    Answers answers = collect(printed);
    answers.qualifying = qualifying;
    answers.failures = failures;
    return answers;
  }

  // Diagnostics in the order of their lines: the batch form prints them for
  // the same objects, not in the same interleaving.
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start, end - start));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<zqrValue> parse(const std::string& text) {
    testsupport::startParse(text.c_str(), type);
    parseOperatorSet = &operators;
    const int result = parsePredicate();
    std::unique_ptr<zqrValue> root(parseResult);
    parseResult = nullptr;
    if (result != 0 || errorReported != 0) root.reset();
    return root;
  }

  // false when the predicate did not parse.  The batch program runs over a
  // planned tree, as queries make it; the reference is a tree never planned.
  bool check(const std::string& text, std::vector<zpiHandle<zzObj>>& candidates,
             const std::vector<Stretch>* stretches, bool unmade = false) {
    std::unique_ptr<zqrValue> root = parse(text);
    if (!root) return false;
    std::unique_ptr<zqrValue> planned = parse(text);
    zqrPlanEvaluation(planned.get());
    std::unique_ptr<zqrBatchProgram> program = zqrBatchProgram::compile(*planned);
    const Answers expected = objectByObject(*root, candidates);
    const Answers actual = batched(*program, candidates, stretches, unmade);
    if (stretches != nullptr) {
      // The same program over the same objects handed over as an index
      // would: nothing of the stretches may linger in its columns.
      const Answers again = batched(*program, candidates);
      EXPECT_EQ(again.qualifying, expected.qualifying) << text << " after the stretches";
      EXPECT_EQ(again.failures, expected.failures) << text << " after the stretches";
    }
    // Asked only how many, as a counting scan asks.
    size_t countFailures = 0;
    size_t counted = 0;
    testsupport::stdoutOf([&] {
      counted = program->qualify(candidates.data(), candidates.size(), nullptr, countFailures);
    });
    calls.clear();
    idCalls.clear();
    EXPECT_EQ(counted, expected.qualifying.size()) << text << " counted";
    EXPECT_EQ(countFailures, expected.failures) << text << " counted";
    EXPECT_EQ(actual.qualifying, expected.qualifying) << text;
    EXPECT_EQ(actual.failures, expected.failures) << text;
    EXPECT_TRUE(actual.calls == expected.calls)
        << text << ": " << actual.calls.size() << " user operator calls instead of "
        << expected.calls.size();
    EXPECT_TRUE(actual.callsById == expected.callsById)
        << text << ": the calls for one object differ";
    EXPECT_TRUE(lines(actual.printed) == lines(expected.printed))
        << text << ": printed\n"
        << actual.printed.substr(0, 400) << "\ninstead of\n"
        << expected.printed.substr(0, 400);
    return true;
  }

  zk::Store& store = zk::Store::instance();
  zqrUserOperatorSet operators;
  std::vector<std::string> calls;
  std::map<int64_t, std::vector<std::string>> idCalls;
  uint32_t target = 0;
  uint32_t type = 0;
};

TEST_F(BatchProperty, QualifiesAndCallsAsTheTreeDoes) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SetUp();
    Generator g(seed);
    // More than one batch, and a last one that is not full; for the scan's
    // stretches, more than one chunk.
    fill(g, seed % 2 == 0 ? 2500 : (size_t{1} << zk::kChunkRowsShift) + 400);
    std::vector<zpiHandle<zzObj>> candidates = store.objectsOf(type);
    // As an index hands them out: any order, and empty or removed handles;
    // or as a scan does, stretch by stretch.
    std::vector<Stretch> stretches;
    if (seed % 2 == 0) {
      std::shuffle(candidates.begin(), candidates.end(), std::mt19937(seed));
      candidates.insert(candidates.begin() + 7, zpiHandle<zzObj>());
    } else {
      stretches = stretchesOf(candidates, g);
    }
    size_t parsed = 0;
    size_t calling = 0;
    for (int i = 0; i < 250; ++i) {
      const std::string text = g.predicate(3);
      if (check(text, candidates, stretches.empty() ? nullptr : &stretches)) ++parsed;
      if (text.find("rec") != std::string::npos) ++calling;
      if (HasFailure()) return;
    }
    // Guard against a generator that tests nothing.
    EXPECT_GT(parsed, 150u) << "seed " << seed;
    EXPECT_GT(calling, 50u) << "seed " << seed;
  }
}

}  // namespace

// A literal on the right is read once instead of as a column, a product by
// a power of two becomes a shift, and chains of +, - and such products are
// summed in one loop: wrapping, signedness and unknowns must stay the
// tree's, at the extremes too.
TEST_F(BatchProperty, LiteralRightOperandsAnswerAsTheTreeDoes) {
  Generator g(7);
  fill(g, (size_t{1} << zk::kChunkRowsShift) + 400);
  std::vector<zpiHandle<zzObj>> candidates = store.objectsOf(type);
  const std::vector<Stretch> stretches = stretchesOf(candidates, g);
  const char* const cases[] = {
      "i64 * 2 > 50",
      "(i64 * 2 + i32) > 50",
      "i64 * 9223372036854775808 == 0",
      "u64 * 4 < 8",
      "i32 * 65536 < 0",
      "i64 * 1 == i64",
      "i64 * -2 >= 0",
      "i64 * 0 == 0",
      "u64 >= 18",
      "i64 / 2 <= -3",
      "d > 0.5 && f != 1.5",
      // Sums: folded into one loop, compared as they are made, wrapping
      // past 2^64, shifts that leave nothing, more terms than one loop
      // takes, a term read twice, a term that is not read in place.
      "i64 * 3 + u8 * 2 - i32 * 4 + (i16 - i64) * (c - 10) > 208",
      "(u64 + i8 * -4) >= 5",
      "((i64 << 3) * 32 + (i32 << 62) * 4) == 0",
      "(i64 + i32 + i16 + i8 + u8 + c - 1) > 0",
      "(i64 - i64) == 0",
      "5 - i64 * 9223372036854775808 != i32",
      "(i64 + ref->i64) * 2 > 0",
      "(i64 << 65) - u32 < 7",
      "d > 99",
      "f <= -1 || d == 9223372036854775807",
      "d < 18446744073709551615",
      "2 * (i32 - 9223372036854775807) <= i16 + 1",
  };
  for (const char* text : cases) {
    EXPECT_TRUE(check(text, candidates, &stretches)) << text << " did not parse";
    EXPECT_TRUE(check(text, candidates, nullptr)) << text << " did not parse";
  }
}

// A scan hands over stretches as long as a chunk's live objects, longer than
// a batch: each later batch of a stretch whose handles were not made starts
// at one the program makes.
TEST_F(BatchProperty, StretchesLongerThanABatchAnswerAsTheTreeDoes) {
  Generator g(8);
  fill(g, (size_t{1} << zk::kChunkRowsShift) + 400, 1500, 0.0);
  std::vector<zpiHandle<zzObj>> candidates = store.objectsOf(type);
  const std::vector<Stretch> stretches = stretchesOf(candidates, g, 0.0);
  size_t longest = 0;
  for (const Stretch& s : stretches) longest = std::max(longest, s.count);
  ASSERT_GT(longest, size_t{2048});
  for (int i = 0; i < 80; ++i) {
    check(g.predicate(3), candidates, &stretches, true);
    if (HasFailure()) return;
  }
}
