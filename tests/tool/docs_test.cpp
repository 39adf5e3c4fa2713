// The examples of the language guide, run as written: each "$ zqr ..." line
// of a console block is a command, the lines after it what it prints
// (standard output, then standard error), and a last line "(exit status N)"
// its exit status when that is not 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

struct Example {
  size_t line = 0;  // of the command in the guide
  std::string command;
  std::string output;
  int status = 0;
};

std::vector<Example> examplesOf(const std::string& file) {
  std::ifstream in(file);
  std::vector<Example> examples;
  bool inBlock = false;
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    if (!inBlock) {
      inBlock = line == "```console";
      continue;
    }
    if (line == "```") {
      inBlock = false;
    } else if (line.rfind("$ ", 0) == 0) {
      examples.push_back(Example{number, line.substr(2), "", 0});
    } else if (!examples.empty()) {
      if (line.rfind("(exit status ", 0) == 0)
        examples.back().status = std::stoi(line.substr(13));
      else
        examples.back().output += line + "\n";
    }
  }
  return examples;
}

TEST(LanguageGuide, ExamplesPrintWhatTheGuideShows) {
  std::string guide = std::string(ZQR_SOURCE_DIR) + "/docs/language.md";
  std::vector<Example> examples = examplesOf(guide);
  ASSERT_FALSE(examples.empty()) << "no examples found in " << guide;
  setenv("ZQR", ZQR_BINARY, 1);
  for (const Example& example : examples) {
    // bash reads the command as a user's shell would, quotes and all.
    tooltest::Outcome outcome = tooltest::runProgram(
        {"/bin/bash", "-c", "zqr() { \"$ZQR\" \"$@\"; }; " + example.command}, "", ZQR_SOURCE_DIR);
    EXPECT_EQ(outcome.out + outcome.err, example.output)
        << "docs/language.md:" << example.line << ": " << example.command;
    EXPECT_EQ(outcome.status, example.status)
        << "docs/language.md:" << example.line << ": " << example.command;
  }
}

}  // namespace
