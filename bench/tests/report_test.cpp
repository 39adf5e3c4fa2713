// The benchmark's verdict: a run whose engines disagree, or whose engine
// failed, must not pass; a figure that is missing prints as "-".
#include "report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace bench {
namespace {

std::string printed(const Report& report) {
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates the buffer and updates text and size only on a flush or close, so fclose
  // must come before they are read, and free after the copy.
  FILE* out = open_memstream(&text, &size);
  report.print(out);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(BenchReport, AgreeingCountsPass) {
  Report report;
  report.checkCounts("P1 eval", {{"zqr", 820}, {"sqlite", 820}, {"native", 820}});
  report.checkCounts("P3 eval", {});  // no engine ran: nothing to disagree
  EXPECT_TRUE(report.succeeded());
  // The total is 2 because the check without any engine counts too.
  EXPECT_NE(printed(report).find("every engine agrees on all 2 figures"), std::string::npos);
}

TEST(BenchReport, OneDifferentCountFailsAndNamesEveryEngine) {
  Report report;
  report.checkCounts("P2 eval", {{"zqr", 651}, {"sqlite", 651}, {"duckdb", 650}});
  EXPECT_FALSE(report.succeeded());
  // The message lists the engines in the order they were passed, including those that agree.
  EXPECT_NE(printed(report).find("counts DIFFER: P2 eval: zqr=651 sqlite=651 duckdb=650"),
            std::string::npos);
}

// The counts match here, so the error alone must make the run fail.
TEST(BenchReport, AnEngineErrorFailsEvenWhenCountsAgree) {
  Report report;
  report.checkCounts("P1 eval", {{"zqr", 1}, {"native", 1}});
  report.error("tool could not run P1");
  EXPECT_FALSE(report.succeeded());
  EXPECT_NE(printed(report).find("ERROR: tool could not run P1"), std::string::npos);
}

TEST(BenchReport, ResultLinesShowMissingFiguresAndRatios) {
  const ResultLine line = ResultLine("P3 eval")
                              .add("zqr", 27.0)
                              .add("muparser", std::nullopt)
                              .add("zqr/native", ratio(27.0, 7.5))
                              .add("zqr/sqlite", ratio(27.0, 0.0));
  // 27 gets one decimal and 27 / 7.5 = 3.6 gets two; the absent value and the division by zero
  // both end as "-".
  EXPECT_EQ(line.text(), "RESULT P3 eval zqr=27.0 muparser=- zqr/native=3.60 zqr/sqlite=-");
}

}  // namespace
}  // namespace bench
