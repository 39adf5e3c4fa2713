// zqr through the embedding interface: a qualifier from the installed
// plug-in, prepared once, then qualifies called object by object.  Only the
// calls are timed.
#include <cstdio>

#include "engine.h"
#include "options.h"
#include "timing.h"
#include "zkernel/plugin.h"

namespace bench {
namespace {

class ZqrObject final : public Engine {
 public:
  explicit ZqrObject(const Workload& workload) : workload_(workload) {}
  std::string name() const override { return "zqr_object"; }
  bool supports(const Predicate&) const override { return true; }

  // The thread count is ignored: the loop runs on the calling thread whatever the caller asks for.
  std::optional<Count> count(const Predicate& predicate, unsigned) override {
    std::unique_ptr<zzVirtualObjectQualifier> qualifier(
        zk::installedQueryPlugin()->createObjectQualifier(workload_.stored.typeNumber,
                                                          predicate.zqr.c_str()));
    qualifier->prepare();
    // Checked before any timing, so a predicate that fails to prepare yields nullopt, which
    // callers report as a failure, rather than a count of zero.
    if (!qualifier->isPrepared()) {
      std::fprintf(stderr, "zqr_object: %s did not prepare\n", predicate.zqr.c_str());
      return std::nullopt;
    }
    // Copied outside the timed lambda because the loop binds non-const references to the handles,
    // which the const workload cannot give.
    std::vector<zpiHandle<zzObj>> objects = workload_.stored.objects;
    Count count;
    count.seconds = bestOf(workload_.options.runs, [&] {
      // Starts from zero in each run, so rows holds one pass's total: 40 matches over 5 runs give
      // 40, not 200.
      uint64_t qualified = 0;
      for (zpiHandle<zzObj>& object : objects) {
        int status = 0;
        qualified += qualifier->qualifies(object, nullptr, &status) ? 1 : 0;
      }
      count.rows = qualified;
    });
    return count;
  }

 private:
  // Held by reference, so the workload must outlive the engine.
  const Workload& workload_;
};

}  // namespace

std::unique_ptr<Engine> makeZqrObject(const Workload& workload) {
  return std::make_unique<ZqrObject>(workload);
}

}  // namespace bench
