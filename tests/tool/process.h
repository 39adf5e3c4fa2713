// Runs a program with arguments and standard input, and collects its exit
// status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

Outcome runProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                   const std::string& directory = "");

}  // namespace tooltest
