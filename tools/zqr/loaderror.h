// A problem with the data files, reported as "file:line: problem".
#pragma once

#include <cstddef>
#include <string>

namespace zqrtool {

struct LoadError {
  std::string file;
  size_t line = 0;  // 0 when the problem concerns the file as a whole
  std::string problem;
  // The declarations alone cannot make the records' class
  // (LoadOptions::declaredOnly): no fault of the data.
  bool undeclared = false;
  // The records do not all fit the class that the declarations made before
  // they were read (LoadOptions::writeWhileReading): the load must be done
  // again without it.  No fault of the data either.
  bool readAgain = false;

  std::string text() const {
    return line == 0 ? file + ": " + problem : file + ":" + std::to_string(line) + ": " + problem;
  }
};

}  // namespace zqrtool
