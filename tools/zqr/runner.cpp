#include "runner.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>

#include "elapsed.h"
#include "qr/zqrSetup.h"
#include "zkernel/errors.h"
#include "zkernel/query.h"

namespace zqrtool {
namespace {

constexpr const char* noPluginMessage = "no query plug-in is installed";

// The plug-in's qualifiers parse without user operators, so with operators
// the tool sets its queries up itself and hands them to the kernel's path as
// qualifiers of its own.
class OperatorQualifier final : public zzVirtualObjectQualifier {
 public:
  OperatorQualifier(uint32_t typeNumber, const char* predicate, const zqrUserOperatorSet* operators)
      : typeNumber_(typeNumber), predicate_(predicate), operators_(operators) {}

  uint32_t getTypeNumber() const override { return typeNumber_; }
  void* unsupportedNull() override { return nullptr; }
  const char* getPredicate() const override { return predicate_; }
  const char16_t* getWidePredicate() const override { return nullptr; }
  void prepare() override { prepared_ = query_.setup(predicate_, typeNumber_, operators_) == 1; }
  bool isPrepared() const override { return prepared_; }
  bool qualifies(zpiHandle<zzObj>& object, void*, void*, int* status) override {
    return query_.evaluate(object, status);
  }
  bool qualifies(zpiHandle<zzObj>& object, void*, int* status) override {
    return query_.evaluate(object, status);
  }
  size_t qualifyBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                      size_t& failures) override {
    return query_.evaluateBatch(objects, count, qualifying, failures);
  }
  size_t qualifyStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                        size_t& failures) override {
    return query_.evaluateStretch(objects, count, qualifying, failures);
  }
  bool buildLookupKey(zpiHandle<zzObj> handle) override {
    return query_.buildLookupKey(handle, typeNumber_);
  }
  zzLookupKey* getLookupKey() const override { return query_.getLookupKey(); }
  zzVirtualObjectQualifier* unsupportedSelf() override { return this; }
  // A predicate that uses none of the operators answers as the plug-in's own.
  bool answersInAnyOrder() const override { return prepared_ && query_.answersInAnyOrder(); }

 private:
  uint32_t typeNumber_;
  const char* predicate_;
  const zqrUserOperatorSet* operators_;
  zqrQueryForQR query_;
  bool prepared_ = false;
};

zk::QualifierFactory qualifierFactory(const zqrUserOperatorSet* operators) {
  if (operators == nullptr) return {};  // the installed plug-in's
  return [operators](uint32_t typeNumber, const char* predicate) {
    return std::make_unique<OperatorQualifier>(typeNumber, predicate, operators);
  };
}

std::string messageOf(zk::QueryOutcome outcome) {
  return outcome == zk::QueryOutcome::noQualifier ? noPluginMessage : rejectionMessage();
}

// Turns the qualifying objects into record numbers as the kernel hands them
// over, so that they are not copied first.  A data set's records are
// usually its class's objects in creation order, so an object's ordinal in
// its class is its record number; a data set whose records are not (a
// database with removed objects) is looked up by object instead.
class RecordSink final : public zk::QuerySink {
 public:
  explicit RecordSink(const RecordHandles& records) : records_(records) {}

  void qualifying(const zpiHandle<zzObj>* objects, size_t count) override {
    const zk::Store& store = zk::Store::instance();
    // Room grows by doubling: reserving exactly what each run adds would
    // copy every number found so far once per run.
    if (numbers_.capacity() < numbers_.size() + count)
      numbers_.reserve(std::max(numbers_.size() + count, 2 * numbers_.capacity()));
    for (const zpiHandle<zzObj>* object = objects; object != objects + count; ++object) {
      const uint64_t ordinal = store.ordinalOf(*object);
      if (ordinal < records_.size() &&
          (records_.ordinalIsRecord() || records_[ordinal] == *object)) {
        numbers_.push_back(static_cast<uint32_t>(ordinal));
        continue;
      }
      if (byObject_.empty())
        for (size_t i = 0; i < records_.size(); ++i)
          byObject_.emplace(records_[i].get(), static_cast<uint32_t>(i));
      auto found = byObject_.find(object->get());
      if (found != byObject_.end()) numbers_.push_back(found->second);
    }
  }

  std::vector<uint32_t> numbers() {
    if (!std::is_sorted(numbers_.begin(), numbers_.end()))
      std::sort(numbers_.begin(), numbers_.end());
    return std::move(numbers_);
  }

 private:
  const RecordHandles& records_;
  std::vector<uint32_t> numbers_;
  std::unordered_map<zzObj*, uint32_t> byObject_;
};

// Takes only the number of qualifying objects, which the kernel then counts
// without keeping a list of them.
class CountingSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>*, size_t count) override { count_ += count; }
  bool countsOnly() const override { return true; }
  void counted(size_t count) override { count_ = count; }
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
};

// The kernel counts objects of the class, the tool counts records: the two
// agree only when every live object of the class is one of the records, as
// after a load or a database's read.  Otherwise the records are listed.
bool recordsAreTheClass(const Dataset& data) {
  return zk::Store::instance().objectCount(data.typeNumber) == data.records.size();
}

}  // namespace

std::string rejectionMessage() {
  std::vector<zk::SignalledError> errors = zk::signalledErrors();
  if (errors.empty()) return "the predicate was rejected";
  return errors.front().message;
}

std::unique_ptr<zzVirtualObjectQualifier> makeQualifier(uint32_t typeNumber,
                                                        const std::string& predicate,
                                                        const zqrUserOperatorSet* operators) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier;
  if (operators != nullptr) {
    qualifier = qualifierFactory(operators)(typeNumber, predicate.c_str());
  } else if (zpiQueryPlugin* plugin = zk::installedQueryPlugin()) {
    qualifier.reset(plugin->createObjectQualifier(typeNumber, predicate.c_str()));
  }
  return qualifier;
}

bool checkPredicate(const Dataset& data, const std::string& predicate,
                    const zqrUserOperatorSet* operators, std::string& message) {
  zk::clearReports();
  std::unique_ptr<zzVirtualObjectQualifier> qualifier =
      makeQualifier(data.typeNumber, predicate, operators);
  if (qualifier == nullptr) {
    message = noPluginMessage;
    return false;
  }
  qualifier->prepare();
  if (qualifier->isPrepared()) return true;
  message = rejectionMessage();
  return false;
}

RunResult runPredicate(const Dataset& data, const std::string& predicate,
                       const RunOptions& options) {
  RunResult result;
  zk::clearReports();
  const zk::QueryOptions query{std::max(1U, options.threads), qualifierFactory(options.operators),
                               options.limit};
  const bool counting = options.countOnly && recordsAreTheClass(data);
  RecordSink records(data.records);
  CountingSink count;
  zk::QuerySink& sink = counting ? static_cast<zk::QuerySink&>(count) : records;
  const zk::QueryStats stats = zk::runQuery(data.typeNumber, predicate.c_str(), query, sink);
  result.parseSeconds = stats.prepareSeconds;
  if (!stats.accepted()) {
    result.message = messageOf(stats.outcome);
    return result;
  }
  result.accepted = true;
  result.candidates = stats.candidates;
  result.unknown = stats.evaluationFailures;
  result.indexUsed = stats.indexUsed;
  result.keySeconds = stats.keySeconds;
  const auto start = std::chrono::steady_clock::now();
  if (counting) {
    result.qualified = count.count();
  } else {
    result.records = records.numbers();
    result.qualified = result.records.size();
  }
  result.qualifySeconds = stats.qualifySeconds + secondsSince(start);
  return result;
}

}  // namespace zqrtool
