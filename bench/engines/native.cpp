// The floor: the predicate written by hand in C++.  `native` reads the same
// objects of the kernel's store as zqr does (one resolve per attribute it
// names); `native_columns` reads the store's columns a chunk at a time
// (ztiQuery::columnRun); `native_array` reads plain arrays of the same
// values, which is what a store's layout is measured against.
#include <atomic>
#include <cstdio>
#include <thread>

#include "engine.h"
#include "options.h"
#include "rowreaders.h"
#include "timing.h"

namespace bench {
namespace {

// Runs part(begin, end) over [0, size) split into `threads` contiguous
// shares and adds up what the shares found.
template <class Part>
uint64_t inShares(size_t size, unsigned threads, Part part) {
  if (threads <= 1) return part(0, size);
  std::vector<uint64_t> counts(threads * 8);  // a cache line apart
  std::vector<std::thread> workers;
  const size_t share = (size + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      counts[t * 8] = part(std::min(size, t * share), std::min(size, (t + 1) * share));
    });
  uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += counts[t * 8];
  }
  return total;
}

// Over the store, object by object or by columns.
class NativeStore final : public Engine {
 public:
  NativeStore(const Workload& workload, bool byColumns)
      : workload_(workload), attributes_(workload.stored.typeNumber), byColumns_(byColumns) {}
  std::string name() const override { return byColumns_ ? "native_columns" : "native"; }
  bool supports(const Predicate& p) const override { return counter(p) != nullptr; }
  unsigned maxThreads() const override { return 1024; }

  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    const StoreCounter countIn = counter(predicate);
    const zpiHandle<zzObj>* objects = workload_.stored.objects.data();
    std::atomic<bool> unreadable{false};
    Count count;
    count.seconds = bestOf(workload_.options.runs, [&] {
      count.rows = inShares(workload_.stored.objects.size(), threads, [&](size_t from, size_t to) {
        bool missed = false;
        const uint64_t n =
            countIn(attributes_, objects + from, objects + to, predicate.constants, missed);
        if (missed) unreadable.store(true);
        return n;
      });
    });
    if (unreadable) {
      std::fprintf(stderr, "%s: an object of the store could not be read\n", name().c_str());
      return std::nullopt;
    }
    return count;
  }

 private:
  StoreCounter counter(const Predicate& p) const {
    return byColumns_ ? p.countColumns : p.countStore;
  }
  const Workload& workload_;
  StoreAttributes attributes_;
  bool byColumns_;
};

class NativeArray final : public Engine {
 public:
  explicit NativeArray(const Workload& workload) : workload_(workload) {}
  std::string name() const override { return "native_array"; }
  bool supports(const Predicate& p) const override { return p.countArray != nullptr; }
  unsigned maxThreads() const override { return 1024; }

  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    Count count;
    count.seconds = bestOf(workload_.options.runs, [&] {
      count.rows = inShares(workload_.rows.size(), threads, [&](size_t from, size_t to) {
        return predicate.countArray(workload_.rows, from, to, predicate.constants);
      });
    });
    return count;
  }

 private:
  const Workload& workload_;
};

}  // namespace

std::unique_ptr<Engine> makeNativeStore(const Workload& workload) {
  return std::make_unique<NativeStore>(workload, false);
}
std::unique_ptr<Engine> makeNativeColumns(const Workload& workload) {
  return std::make_unique<NativeStore>(workload, true);
}
std::unique_ptr<Engine> makeNativeArray(const Workload& workload) {
  return std::make_unique<NativeArray>(workload);
}

}  // namespace bench
