// zqr as the kernel runs it: zk::runQuery prepares the predicate through the
// installed plug-in, asks for an index and qualifies every candidate.  This is
// what the tool runs, and the `zqr` figure of the RESULT lines.
#include <cstdio>

#include "engine.h"
#include "options.h"
#include "qr/zqrSetup.h"
#include "timing.h"
#include "zkernel/plugin.h"
#include "zkernel/query.h"
#include "zkernel/store.h"

namespace bench {
namespace {

// Wants only the count, as a `SELECT count(*)` does, so that the query path
// keeps no list of the qualifying objects and the figure is its own.
class CountingSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>*, size_t count) override { total += count; }
  bool countsOnly() const override { return true; }
  void counted(size_t count) override { total += count; }
  uint64_t total = 0;
};

class ZqrKernel final : public Engine {
 public:
  explicit ZqrKernel(const Workload& workload) : workload_(workload) {}
  std::string name() const override { return "zqr"; }
  bool supports(const Predicate&) const override { return true; }
  unsigned maxThreads() const override { return 1024; }

  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    Count count;
    bool accepted = true;
    const uint32_t type = workload_.stored.typeNumber;
    zk::QueryOptions options;
    options.threads = threads;
    count.seconds = bestOf(workload_.options.runs, [&] {
      CountingSink sink;
      accepted = zk::runQuery(type, predicate.zqr.c_str(), options, sink).accepted();
      count.rows = sink.total;
    });
    if (!accepted) {
      std::fprintf(stderr, "zqr: the kernel did not accept %s\n", predicate.zqr.c_str());
      return std::nullopt;
    }
    return count;
  }

  // setup parses and builds the tree; the query's destruction releases it,
  // as finalize does for SQLite's statement.
  std::optional<double> parse(const Predicate& predicate, unsigned repetitions) override {
    bool parsed = true;
    const double seconds = bestOf(workload_.options.runs, [&] {
      for (unsigned i = 0; i < repetitions; ++i) {
        zqrQueryForQR query;
        parsed =
            parsed && query.setup(predicate.zqr.c_str(), workload_.stored.typeNumber, nullptr) == 1;
      }
    });
    if (!parsed) return std::nullopt;
    return seconds / repetitions;
  }

  bool addIndex(const std::string& path) override {
    return zk::Store::instance().createIndex(workload_.stored.typeNumber, path);
  }

 private:
  const Workload& workload_;
};

}  // namespace

std::unique_ptr<Engine> makeZqrKernel(const Workload& workload) {
  return std::make_unique<ZqrKernel>(workload);
}

}  // namespace bench
