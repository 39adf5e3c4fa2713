// The floor: the predicate written by hand in C++.  `native` reads the same
// objects of the kernel's store as zqr does (one resolve per attribute it
// names); `native_columns` reads the store's columns a chunk at a time
// (ztiQuery::columnRun); `native_array` reads plain arrays of the same
// values, which is what a store's layout is measured against.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine.h"
#include "options.h"
#include "rowreaders.h"
#include "timing.h"
#include "zkernel/limits.h"
#include "zkernel/workers.h"

namespace bench {
namespace {

// Runs part(begin, end) over [0, size) on `threads` threads and adds up what
// the pieces found.  The threads and the pieces are the kernel query path's
// own (its worker pool, runs of kQueryRunCandidates, one share of consecutive
// runs per thread, taken by the thread in that place first and then by the
// others), so that the native speedup is measured the way zqr's is, not with
// the cost of starting threads per run on one side only.
template <class Part>
uint64_t inShares(size_t size, unsigned threads, Part part) {
  if (threads <= 1 || size == 0) return part(0, size);
  constexpr size_t piece = zk::kQueryRunCandidates;
  const size_t pieces = (size + piece - 1) / piece;
  const size_t shares = std::min<size_t>(threads, pieces);
  struct alignas(64) Share {
    std::atomic<size_t> next{0};
    size_t end = 0;
  };
  std::vector<Share> cursors(shares);
  for (size_t s = 0; s < shares; ++s) {
    cursors[s].next.store(pieces * s / shares, std::memory_order_relaxed);
    cursors[s].end = pieces * (s + 1) / shares;
  }
  alignas(64) std::atomic<uint64_t> total{0};
  const std::function<void()> share = [&] {
    uint64_t found = 0;
    const size_t place = zk::helperPlace();
    for (size_t taken = 0; taken < shares; ++taken) {
      Share& from = cursors[(place + taken) % shares];
      for (size_t i; (i = from.next.fetch_add(1, std::memory_order_relaxed)) < from.end;)
        found += part(i * piece, std::min(size, (i + 1) * piece));
    }
    total.fetch_add(found, std::memory_order_relaxed);
  };
  zk::runBeside(static_cast<unsigned>(shares - 1), share, share);
  return total.load(std::memory_order_relaxed);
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
