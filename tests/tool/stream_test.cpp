// zqr query over inputs whose types are known before they are read streams
// them batch by batch; it must answer exactly as the query that loads all
// records first (--no-stream), stop reading once --limit is reached, and on
// a data error write the records before it and then fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "scratchdir.h"

using tooltest::Outcome;

namespace {

// Enough records for several batches (the first is 64 KB, the next twice as
// large), with values missing, quoted fields over two lines, and renamed
// columns.
std::string csvRecords(size_t count, size_t firstId = 0) {
  std::string text;
  for (size_t i = firstId; i < firstId + count; ++i) {
    text += std::to_string(i) + ",";
    if (i % 7 != 0) text += std::to_string(i % 90);
    text += i % 500 == 3 ? ",\"two\nlines\"," : ",n" + std::to_string(i % 13) + ",";
    text += std::to_string(static_cast<double>(i % 40) / 4) + "\n";
  }
  return text;
}

const std::string csvHeader = "id:int64,age:uint8,first name:string,price:float64\n";

std::string jsonRecords(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += "{\"id\":" + std::to_string(i);
    if (i % 7 != 0) text += ",\"age\":" + std::to_string(i % 90);
    text += ",\"name\":\"n" + std::to_string(i % 13) + "\",\"city\":{\"zip\":\"" +
            std::to_string(1000 + i % 50) + "\"}}\n";
  }
  return text;
}

const std::string jsonSchema =
    R"({"id": "int64", "age": "uint8", "name": "string", "city.zip": "string"})";

class Stream : public ::testing::Test {
 protected:
  Outcome zqr(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), ZQR_BINARY);
    return tooltest::runProgram(arguments, input);
  }
  // Through a shell, for pipes from other programs.
  Outcome shell(const std::string& command) {
    return tooltest::runProgram({"/bin/bash", "-c", command});
  }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }

  tooltest::ScratchDir dir;
  std::string zqrPath = ZQR_BINARY;
};

// Every format, --fields, --stats' counts, --exit-status and the inputs'
// kinds (a file, standard input, gzip, several files) answer as when all
// records are loaded first.
TEST_F(Stream, AnswersAsTheQueryThatLoadsFirst) {
  std::string csv = dir.write("a.csv", csvHeader + csvRecords(9000));
  std::string second = dir.write("b.csv", csvHeader + csvRecords(3000, 9000));
  std::string jsonl = dir.write("a.jsonl", jsonRecords(9000));
  std::string schema = dir.write("a.schema.json", jsonSchema);
  ASSERT_EQ(shell("gzip -c " + csv + " > " + csv + ".gz").status, 0);
  // A name that the mapping rule changes, first seen after the first batch.
  std::string renamed =
      dir.write("renamed.jsonl", jsonRecords(6000) + "{\"id\":6000,\"first name\":\"Ann\"}\n");
  std::string renamedSchema = dir.write("r.json", R"({"id": "int64", "first_name": "string"})");
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // standard input
  };
  const std::string predicate = "age > 30 && (price < 5 || first_name == \"n3\")";
  const std::string jsonPredicate = "age > 30 && city.zip < \"1020\"";
  const Case cases[] = {
      {{"--data", csv, predicate}, ""},
      {{"--data", csv, "--format", "ids", predicate}, ""},
      {{"--data", csv, "--format", "count", predicate}, ""},
      {{"--data", csv, "--format", "csv", predicate}, ""},
      {{"--data", csv, "--format", "tsv", "--fields", "price,first_name", predicate}, ""},
      {{"--data", csv, "--format", "table", "--limit", "2000", predicate}, ""},
      {{"--data", csv, "--fields", "id,first_name", "--limit", "1500", predicate}, ""},
      {{"--data", csv, "--threads", "3", "--format", "ids", predicate}, ""},
      {{"--data", csv + ".gz", "--format", "ids", predicate}, ""},
      {{"--data", "-", "--input-format", "csv", "--format", "ids", predicate},
       csvHeader + csvRecords(9000)},
      {{"--data", csv, "--data", second, "--format", "ids", predicate}, ""},
      {{"--data", csv, "--format", "count", "--stats", "id >= 0"}, ""},
      {{"--data", csv, "--exit-status", "age > 200"}, ""},
      {{"--data", jsonl, "--schema", schema, jsonPredicate}, ""},
      {{"--data", jsonl, "--schema", schema, "--format", "csv", "--limit", "700", jsonPredicate},
       ""},
      {{"--data", renamed, "--schema", renamedSchema, "first_name == \"Ann\""}, ""},
      {{"--data", "-", "--input-format", "jsonl", "--schema", schema, "--format", "ids",
        jsonPredicate},
       jsonRecords(9000)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "query");
    Outcome streamed = zqr(arguments, c.input);
    arguments.insert(arguments.begin() + 1, "--no-stream");
    Outcome loaded = zqr(arguments, c.input);
    std::string shown = c.arguments.back() + " " + c.arguments[1];
    EXPECT_EQ(streamed.status, loaded.status) << shown << "\n" << streamed.err;
    EXPECT_EQ(streamed.out, loaded.out) << shown;
    // The stats' first line holds the counts; the second one times.
    EXPECT_EQ(streamed.err.substr(0, streamed.err.find("stats: load")),
              loaded.err.substr(0, loaded.err.find("stats: load")))
        << shown;
    if (loaded.status == 0) {
      EXPECT_FALSE(loaded.out.empty()) << shown;
    }
  }
}

// --limit ends the query once enough qualified, without reading the rest:
// an endless generator, and a pipe whose writer stays open without writing.
TEST_F(Stream, LimitStopsReadingOnceEnoughQualified) {
  Outcome endless = shell("{ echo 'n:int32,s:string'; yes '7,x'; } | " + zqrPath +
                          " query --data - --input-format csv --format ids --limit 3 'n == 7'");
  EXPECT_EQ(endless.status, 0) << endless.err;
  EXPECT_EQ(endless.out, "0\n1\n2\n");
  std::string schema = dir.write("n.json", R"({"n": "int32"})");
  Outcome waiting = shell("timeout 60 " + zqrPath + " query --schema " + schema +
                          " --data <(exec 2>/dev/null; printf '{\"n\":1}\\n{\"n\":2}\\n'; "
                          "sleep 120) --input-format jsonl --limit 1 'n == 2'");
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_EQ(waiting.out, "{\"n\":2}\n");
}

// A data error in the middle of the stream: what qualified before it is
// written, the error names file and line, the exit status is 2.  In the
// first batch alike; a JSON lines attribute that the schema does not declare
// is an error only after the first batch, which loads everything first.
TEST_F(Stream, DataErrorsWriteTheRecordsBeforeThemAndFail) {
  std::string before = csvHeader + csvRecords(6000);
  std::string late = dir.write("late.csv", before + "6000,twelve,x,1\n" + csvRecords(10, 6001));
  std::string lateLine = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
  std::string early = dir.write("early.csv", csvHeader + "1,5,a,1\n2,6,b,2\n3,-1,c,3\n4,7,d,4\n");
  std::string schema = dir.write("s.json", jsonSchema);
  std::string undeclaredLate =
      dir.write("late.jsonl", jsonRecords(6000) + "{\"id\":1,\"extra\":true}\n");
  std::string undeclaredEarly =
      dir.write("early.jsonl", "{\"id\":1,\"extra\":true}\n" + jsonRecords(6000));
  std::string lastTen;
  for (int id = 5990; id < 6000; ++id) lastTen += std::to_string(id) + "\n";
  struct Case {
    std::vector<std::string> data;
    std::string predicate;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{late},
       "id >= 5990",
       lastTen,
       "late.csv:" + lateLine + ": field age: \"twelve\" is not a number of type uint8"},
      {{early},
       "id >= 0",
       "0\n1\n",
       "early.csv:4: value -1 does not fit the type uint8 of attribute age"},
      {{undeclaredLate, "--schema", schema},
       "id >= 5990",
       lastTen,
       "late.jsonl:6001: attribute extra is not declared by the schema"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"query", "--format", "ids", "--data"};
    arguments.insert(arguments.end(), c.data.begin(), c.data.end());
    arguments.push_back(c.predicate);
    Outcome outcome = zqr(arguments);
    EXPECT_EQ(outcome.status, 2) << c.data[0] << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.data[0];
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
  }
  // Loading everything first (the attribute was in the first batch) takes
  // the undeclared attribute in.
  Outcome whole = zqr(
      {"query", "--data", undeclaredEarly, "--schema", schema, "--format", "count", "extra == 1"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "1\n");
}

// A diagnostic that evaluation prints is told once, with the number of
// records of all batches for which it occurred.
TEST_F(Stream, DiagnosticsCountTheRecordsOfAllBatches) {
  std::string csv = dir.write("d.csv", csvHeader + csvRecords(9000));
  Outcome outcome = zqr({"query", "--data", csv, "--format", "count", "age =~ 5"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "0\n");
  // Every seventh record has no age, so the operator is never called for it.
  EXPECT_NE(outcome.err.find("\ninternal: invalid operator called (7714 records)\n"),
            std::string::npos)
      << outcome.err;
}

}  // namespace
