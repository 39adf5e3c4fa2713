// Runs another program (the zqr tool, the DuckDB peer) and collects what it
// printed.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct ProcessResult {
  bool started = false;
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  double seconds = 0;  // wall clock from start to exit, process start included
  // The most resident memory it had, when asked for (else 0).
  double peakMegabytes = 0;
};

// Runs argv[0] (searched on PATH) with standard input from /dev/null; its
// output goes through files in folder, which are removed afterwards.  With
// measurePeak, the program runs under /usr/bin/time for its peak memory;
// without that program the run fails.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& folder,
                         bool measurePeak = false);

// Whether a program of that name is on PATH (or is that path).
bool programExists(const std::string& name);

}  // namespace bench
