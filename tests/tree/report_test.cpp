// The error reporter of a parse: one formatted signal per parse.
#include <gtest/gtest.h>

#include <string>

#include "treetest.h"

using namespace treetest;

namespace {

// Checks that reportQueryError signals one error per parse, with the distance from parseInput to
// tokenStart as its position. Tests set up the parse, move tokenStart, report, and read back what
// was signalled. The flag errorReported silences later reports until it is cleared.
class Reports : public ParseStateTest {};

TEST_F(Reports, FormatsTheMessageWithThePosition) {
  const char* text = "a ==   == b";
  startParse(text);
  tokenStart = text + 4;  // the scan began before the blanks
  reportQueryError("syntax error");
  EXPECT_EQ(errorReported, 1);
  auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].number, 8010);
  EXPECT_EQ(errors[0].message, "Query Processor: syntax error (at character 4)");
  // The record does not keep pointing at the reporter's buffer.
  EXPECT_STREQ(queryError.message, "<null>");
  EXPECT_EQ(queryError.number, 8010);
}

TEST_F(Reports, OnlyTheFirstErrorOfAParseIsSignalled) {
  startParse("'abc");
  reportQueryError("string literal incorrectly terminated");
  // Moving the position has no effect any more: the signal went out with offset 0.
  tokenStart = parseInput + 3;
  reportQueryError("syntax error");
  reportQueryError("memory exhausted");
  auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].message,
            "Query Processor: string literal incorrectly terminated (at character 0)");
}

TEST_F(Reports, LineEndOfTheMessageComesBeforeThePosition) {
  startParse("'a' == 1");
  // The message's own newline is kept, so the position lands on a second line.
  tokenStart = parseInput + 6;
  reportQueryError("relational operator has incompatible arguments\n");
  auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].message,
            "Query Processor: relational operator has incompatible arguments\n (at character 6)");
}

TEST_F(Reports, ANewParseReportsAgain) {
  startParse("1 +");
  tokenStart = parseInput + 3;
  reportQueryError("syntax error");
  // What the query object does before its next parse.
  const char* next = "";
  // Without this reset the next report would be swallowed. startParse is avoided here because it
  // would also clear the first recorded signal.
  errorReported = 0;
  parseInput = parseCursor = tokenStart = next;
  // An empty text still signals, leaving two blanks before the position.
  reportQueryError("");
  auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 2U);
  EXPECT_EQ(errors[0].message, "Query Processor: syntax error (at character 3)");
  EXPECT_EQ(errors[1].message, "Query Processor:  (at character 0)");
}

}  // namespace
