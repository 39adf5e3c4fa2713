// muparser for the numeric predicates: the expression compiled once, its
// variables filled from the same objects of the kernel's store for each
// object (only those the expression uses), then evaluated.
#include <muParser.h>

#include <cstdio>
#include <cstring>

#include "engine.h"
#include "options.h"
#include "rowreaders.h"
#include "timing.h"

namespace bench {
namespace {

class Muparser final : public Engine {
 public:
  explicit Muparser(const Workload& workload)
      : workload_(workload), attributes_(workload.stored.typeNumber) {}
  std::string name() const override { return "muparser"; }
  bool supports(const Predicate& p) const override { return !p.muparser.empty(); }

  // The thread count is ignored, in line with the inherited maxThreads() of 1. Parser errors,
  // whether from compiling or evaluating, are caught here so that one bad expression costs only
  // its own figure.
  std::optional<Count> count(const Predicate& predicate, unsigned) override {
    try {
      return run(predicate);
    } catch (const mu::Parser::exception_type& error) {
      std::fprintf(stderr, "muparser: %s: %s\n", predicate.muparser.c_str(),
                   error.GetMsg().c_str());
      return std::nullopt;
    }
  }

 private:
  // Ties an attribute's path in the store to the local double that the parser reads for it.
  struct Variable {
    const ztiQuery* path;
    double* value;
  };

  Count run(const Predicate& predicate) {
    mu::Parser parser;
    // The parser keeps the addresses of these doubles, not their values, so they must live as long
    // as it evaluates.
    double age = 0, price = 0, tax = 0, score = 0;
    parser.DefineVar("age", &age);
    parser.DefineVar("price", &price);
    parser.DefineVar("tax", &tax);
    parser.DefineVar("score", &score);
    parser.SetExpr(predicate.muparser);
    // Built before the timing starts, so finding the variables is not part of the figure. For "age
    // > 30" it holds one entry, and each object costs one resolve.
    std::vector<Variable> used;
    for (const auto& [name, address] : parser.GetUsedVar()) {
      if (name == "age") used.push_back({&attributes_.age(), address});
      if (name == "price") used.push_back({&attributes_.price(), address});
      if (name == "tax") used.push_back({&attributes_.tax(), address});
      if (name == "score") used.push_back({&attributes_.score(), address});
    }
    Count count;
    count.seconds = bestOf(workload_.options.runs, [&] {
      uint64_t qualified = 0;
      for (zpiHandle<zzObj> object : workload_.stored.objects) {
        // The values must be written before Eval(), which reads them through the addresses.
        // Comparing path addresses picks out score, the one attribute stored as a double.
        for (const Variable& v : used)
          *v.value = read(*v.path, object, v.path == &attributes_.score());
        qualified += parser.Eval() != 0 ? 1 : 0;
      }
      // Assigned, not added, since each run counts all the objects again.
      count.rows = qualified;
    });
    return count;
  }

  static double read(const ztiQuery& path, zpiHandle<zzObj>& object, bool floating) {
    zpiHandle<zzObj> holder;
    const void* value = nullptr;
    // An attribute that does not resolve, or has no value, reads as 0.
    if (path.resolve(object, zzModeRead, holder, value) == 0 || value == nullptr) return 0;
    if (floating) {
      double d;
      std::memcpy(&d, value, sizeof d);
      return d;
    }
    int64_t i;
    // The bytes are copied because the store hands out an untyped pointer. The conversion to
    // double below is exact up to 2^53, far above the generated values.
    std::memcpy(&i, value, sizeof i);
    return static_cast<double>(i);
  }

  const Workload& workload_;
  StoreAttributes attributes_;
};

}  // namespace

std::unique_ptr<Engine> makeMuparser(const Workload& workload) {
  return std::make_unique<Muparser>(workload);
}

}  // namespace bench
