#include "runner.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "zkernel/errors.h"
#include "zkernel/plugin.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

class PluginQualifier final : public Qualifier {
 public:
  explicit PluginQualifier(zzVirtualObjectQualifier* qualifier) : qualifier_(qualifier) {}

  bool prepare() override {
    qualifier_->prepare();
    return qualifier_->isPrepared();
  }
  bool buildLookupKey() override { return qualifier_->buildLookupKey(zpiHandle<zzObj>()); }
  const zzLookupKey* lookupKey() const override { return qualifier_->getLookupKey(); }
  bool qualifies(zpiHandle<zzObj>& object, int& status) override {
    return qualifier_->qualifies(object, nullptr, &status);
  }

 private:
  std::unique_ptr<zzVirtualObjectQualifier> qualifier_;
};

class DirectQualifier final : public Qualifier {
 public:
  DirectQualifier(uint32_t typeNumber, const char* predicate, const zqrUserOperatorSet* operators)
      : typeNumber_(typeNumber), predicate_(predicate), operators_(operators) {}

  bool prepare() override { return query_.setup(predicate_, typeNumber_, operators_) == 1; }
  bool buildLookupKey() override { return query_.buildLookupKey(zpiHandle<zzObj>(), typeNumber_); }
  const zzLookupKey* lookupKey() const override { return query_.getLookupKey(); }
  bool qualifies(zpiHandle<zzObj>& object, int& status) override {
    return query_.evaluate(object, &status);
  }

 private:
  uint32_t typeNumber_;
  const char* predicate_;
  const zqrUserOperatorSet* operators_;
  zqrQueryForQR query_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The record numbers of candidates that an index chose.  The store hands
// them out in creation order, which is record order, so one walk over the
// records finds them all.
std::vector<uint32_t> recordNumbers(const std::vector<zpiHandle<zzObj>>& records,
                                    const std::vector<zpiHandle<zzObj>>& objects) {
  std::vector<uint32_t> numbers;
  numbers.reserve(objects.size());
  size_t record = 0;
  for (zpiHandle<zzObj> object : objects) {
    while (record < records.size() && !(records[record] == object)) ++record;
    if (record == records.size()) break;
    numbers.push_back(static_cast<uint32_t>(record++));
  }
  if (numbers.size() == objects.size()) return numbers;
  // Not in record order after all: look each one up.
  std::vector<std::pair<zzObj*, uint32_t>> byObject;
  byObject.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i)
    byObject.emplace_back(records[i].get(), static_cast<uint32_t>(i));
  std::sort(byObject.begin(), byObject.end());
  numbers.clear();
  for (zpiHandle<zzObj> object : objects)
    numbers.push_back(std::lower_bound(byObject.begin(), byObject.end(),
                                       std::pair<zzObj*, uint32_t>(object.get(), 0))
                          ->second);
  return numbers;
}

struct Share {
  std::vector<zpiHandle<zzObj>>::iterator begin, end;
  std::vector<uint32_t> positions;  // of the qualifying candidates
  size_t unknown = 0;
};

// A share needs no more than limit qualifying records: the shares lie in
// record order, so the first limit of all come from the earliest shares.
void qualifyShare(Qualifier& qualifier, std::vector<zpiHandle<zzObj>>::iterator first,
                  size_t limit, Share& share) {
  for (auto it = share.begin; it != share.end && share.positions.size() < limit; ++it) {
    int status = 0;
    if (qualifier.qualifies(*it, status))
      share.positions.push_back(static_cast<uint32_t>(it - first));
    else if (status == 0)
      ++share.unknown;
  }
}

}  // namespace

std::unique_ptr<Qualifier> makeQualifier(uint32_t typeNumber, const char* predicate,
                                         const zqrUserOperatorSet* operators) {
  if (operators != nullptr)
    return std::make_unique<DirectQualifier>(typeNumber, predicate, operators);
  zpiQueryPlugin* plugin = zk::installedQueryPlugin();
  if (plugin == nullptr) return nullptr;
  zzVirtualObjectQualifier* qualifier = plugin->createObjectQualifier(typeNumber, predicate);
  if (qualifier == nullptr) return nullptr;
  return std::make_unique<PluginQualifier>(qualifier);
}

std::string rejectionMessage() {
  std::vector<zk::SignalledError> errors = zk::signalledErrors();
  if (errors.empty()) return "the predicate was rejected";
  return errors.front().message;
}

bool checkPredicate(const Dataset& data, const std::string& predicate,
                    const zqrUserOperatorSet* operators, std::string& message) {
  zk::clearReports();
  std::unique_ptr<Qualifier> qualifier =
      makeQualifier(data.typeNumber, predicate.c_str(), operators);
  if (qualifier == nullptr) {
    message = "no query plug-in is installed";
    return false;
  }
  if (qualifier->prepare()) return true;
  message = rejectionMessage();
  return false;
}

RunResult runPredicate(const Dataset& data, const std::string& predicate,
                       const RunOptions& options) {
  RunResult result;
  zk::clearReports();
  unsigned threads = std::max(1U, options.threads);

  auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Qualifier>> qualifiers;
  for (unsigned i = 0; i < threads; ++i) {
    qualifiers.push_back(makeQualifier(data.typeNumber, predicate.c_str(), options.operators));
    if (qualifiers.back() == nullptr) {
      result.message = "no query plug-in is installed";
      return result;
    }
    if (!qualifiers.back()->prepare()) {
      result.message = rejectionMessage();
      return result;
    }
  }
  result.accepted = true;
  result.parseSeconds = secondsSince(start);

  start = std::chrono::steady_clock::now();
  std::vector<zpiHandle<zzObj>> selected;
  const zzLookupKey* key = nullptr;
  if (qualifiers[0]->buildLookupKey()) key = qualifiers[0]->lookupKey();
  result.indexUsed = key != nullptr && zk::Store::instance().selectCandidates(*key, selected);
  result.keySeconds = secondsSince(start);

  start = std::chrono::steady_clock::now();
  std::vector<zpiHandle<zzObj>> all;
  std::vector<zpiHandle<zzObj>>& candidates = result.indexUsed ? selected : all;
  if (!result.indexUsed) all = data.records;
  result.candidates = candidates.size();

  std::vector<Share> shares(threads);
  size_t per = (candidates.size() + threads - 1) / threads;
  for (unsigned i = 0; i < threads; ++i) {
    size_t from = std::min(candidates.size(), i * per);
    size_t to = std::min(candidates.size(), from + per);
    shares[i].begin = candidates.begin() + static_cast<ptrdiff_t>(from);
    shares[i].end = candidates.begin() + static_cast<ptrdiff_t>(to);
  }
  if (threads == 1) {
    qualifyShare(*qualifiers[0], candidates.begin(), options.limit, shares[0]);
  } else {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i)
      workers.emplace_back(qualifyShare, std::ref(*qualifiers[i]), candidates.begin(),
                           options.limit, std::ref(shares[i]));
    for (std::thread& worker : workers) worker.join();
  }

  std::vector<zpiHandle<zzObj>> qualifying;
  for (const Share& share : shares) {
    result.unknown += share.unknown;
    for (uint32_t position : share.positions) {
      if (result.records.size() + qualifying.size() == options.limit) break;
      if (result.indexUsed)
        qualifying.push_back(candidates[position]);
      else
        result.records.push_back(position);
    }
  }
  if (result.indexUsed) result.records = recordNumbers(data.records, qualifying);
  std::sort(result.records.begin(), result.records.end());
  result.qualifySeconds = secondsSince(start);
  return result;
}

}  // namespace zqrtool
