// The engines of the benchmark.  A new engine is a file under engines/ with a
// make function, declared and listed here; its name is its column in the
// tables and its key in the RESULT lines.
#include "engine.h"

namespace bench {

std::unique_ptr<Engine> makeZqrKernel(const Workload&);
std::unique_ptr<Engine> makeZqrObject(const Workload&);
std::unique_ptr<Engine> makeTool(const Workload&);
std::unique_ptr<Engine> makeSqlite(const Workload&);
std::unique_ptr<Engine> makeDuckDb(const Workload&);
std::unique_ptr<Engine> makeNativeStore(const Workload&);
std::unique_ptr<Engine> makeNativeColumns(const Workload&);
std::unique_ptr<Engine> makeNativeArray(const Workload&);
#ifdef ZQR_BENCH_MUPARSER
std::unique_ptr<Engine> makeMuparser(const Workload&);
#endif

const char* formatName(FileFormat format) { return format == FileFormat::csv ? "csv" : "jsonl"; }

std::vector<std::unique_ptr<Engine>> makeEngines(const Workload& workload) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(makeZqrKernel(workload));
  engines.push_back(makeZqrObject(workload));
  engines.push_back(makeTool(workload));
  engines.push_back(makeSqlite(workload));
  engines.push_back(makeDuckDb(workload));
#ifdef ZQR_BENCH_MUPARSER
  engines.push_back(makeMuparser(workload));
#endif
  engines.push_back(makeNativeStore(workload));
  engines.push_back(makeNativeColumns(workload));
  engines.push_back(makeNativeArray(workload));
  return engines;
}

std::unique_ptr<Engine> makeEngine(const std::string& name, const Workload& workload) {
  if (name == "zqr") return makeZqrKernel(workload);
  if (name == "zqr_object") return makeZqrObject(workload);
  if (name == "native") return makeNativeStore(workload);
  return nullptr;
}

}  // namespace bench
