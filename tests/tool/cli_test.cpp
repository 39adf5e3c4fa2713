// The zqr program end to end: formats, exit statuses, the caret under a
// rejected predicate, inference and schemas, indexes and threads that do not
// change answers, user operators, and data errors that name their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "scratchdir.h"

using tooltest::Outcome;

namespace {

// Record numbers count from zero while the ids count from one, so Ann is record 0 and Dan is
// record 3. The gaps matter as much as the values: Bob has no score and no city, Chloé has no age
// and no tags, Dan has no city and an empty tags array. Many expected answers below rest on a
// comparison being unknown for a record that lacks the value, so filling a gap or adding a record
// changes them.
const std::string people =
    R"({"id":1,"name":"Ann","age":34,"score":4.5,"city":{"name":"Oslo"},"tags":["a","b"]})"
    "\n"
    R"({"id":2,"name":"Bob","age":17,"tags":["b"]})"
    "\n"
    R"({"id":3,"name":"Chloé","score":2.0,"city":{"name":"Paris"}})"
    "\n"
    R"({"id":4,"name":"Dan","age":70,"score":3.25,"tags":[]})"
    "\n";

// Returns the pieces that end in a newline, without that newline. A last piece with no newline
// after it is dropped, an empty text gives an empty vector, and an empty line gives an empty
// string: "a\n\nb" yields "a" and "".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  // The search result is assigned inside the condition, so the loop ends when no newline is left;
  // start then moves just past the one found.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

// GoogleTest builds a new fixture object for each test, so every test has its own scratch
// directory and its own copy of the people file, and files written by one test cannot affect
// another.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override { data = dir.write("people.jsonl", people); }

  // The arguments stay separate vector elements behind the program's path, so a predicate with
  // blanks or quotes needs no shell quoting here. The input matters to the runs that read their
  // predicate with "-f -".
  Outcome zqr(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command{ZQR_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tooltest::runProgram(command, input);
  }
  // A query over the people that is expected to be accepted.
  std::string ids(const std::string& predicate, std::vector<std::string> more = {}) {
    // The predicate has to come last and the command first, with the caller's options in between.
    // For example, {"--limit", "2"} gives: query --limit 2 --data PATH --format ids PREDICATE.
    more.insert(more.end(), {"--data", data, "--format", "ids", predicate});
    more.insert(more.begin(), "query");
    Outcome outcome = zqr(more);
    // This has to be an EXPECT, because GoogleTest's ASSERT macros return without a value and so
    // do not compile in a function that returns a string. A failed run therefore still hands its
    // output to the caller, whose comparison may fail as well.
    EXPECT_EQ(outcome.status, 0) << predicate << "\n" << outcome.err;
    return outcome.out;
  }

  tooltest::ScratchDir dir;
  std::string data;
};

// Of the ages 34, 17, none and 70, only the first and the last are known to exceed 18, so records
// 0 and 3 qualify. The jsonl case compares with the input lines themselves, which requires nested
// objects and arrays to come back byte for byte.
TEST_F(Cli, FormatsWriteRecordsAsReadTheirNumbersOrTheirCount) {
  struct Case {
    const char* format;
    std::string out;
  };
  // The helper strips the newlines, so the expected texts put them back.
  std::vector<std::string> records = lines(people);
  const Case cases[] = {
      {"jsonl", records[0] + "\n" + records[3] + "\n"},
      {"ids", "0\n3\n"},
      {"count", "2\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = zqr({"query", "--data", data, "--format", c.format, "age > 18"});
    EXPECT_EQ(outcome.status, 0) << c.format;
    EXPECT_EQ(outcome.out, c.out) << c.format;
    // A successful query without warnings leaves standard error empty, so scripts can treat text
    // there as news.
    EXPECT_EQ(outcome.err, "") << c.format;
  }
  // Accepted with nothing qualifying is still success.
  Outcome none = zqr({"query", "--data", data, "age > 100"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(Cli, ColumnFormatsWriteTheChosenAttributes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // One path of each kind: a plain attribute, a member of an object, a floating number and an
  // array element. Chloé has no tags[1], so her row shows how a missing value at the end of a line
  // is written.
  const std::string chosen = "name,city.name,score,tags[1]";
  // Numbers come out in their shortest form, so the score read as 2.0 is written as 2. A missing
  // last value leaves the trailing separator in csv and tsv, while the table drops the trailing
  // blanks. The table's name column is five wide because Chloé counts as five characters, although
  // the é takes two bytes. In the last case the object and the array are spread over one column
  // for each member or element, two for tags because the longest array has two.
  const Case cases[] = {
      {{"--format", "csv", "--fields", chosen},
       "name,city.name,score,tags[1]\nAnn,Oslo,4.5,b\nChloé,Paris,2,\n"},
      {{"--format", "tsv", "--fields", chosen},
       "name\tcity.name\tscore\ttags[1]\nAnn\tOslo\t4.5\tb\nChloé\tParis\t2\t\n"},
      {{"--format", "table", "--fields", chosen},
       "name   city.name  score  tags[1]\n"
       "-----  ---------  -----  -------\n"
       "Ann    Oslo         4.5  b\n"
       "Chloé  Paris          2\n"},
      // A missing value is no member, as in the records read.
      {{"--fields", "id, tags[1]"}, "{\"id\":1,\"tags[1]\":\"b\"}\n{\"id\":3}\n"},
      // Without --fields the column formats write every attribute.
      {{"--format", "csv"},
       "id,name,age,score,city.name,tags[0],tags[1]\n1,Ann,34,4.5,Oslo,a,b\n3,Chloé,,2,Paris,,\n"},
  };
  for (const Case& c : cases) {
    // The options of the case go between the data and the predicate, which picks Ann, who has all
    // the values, and Chloé, who lacks some.
    std::vector<std::string> arguments = {"query", "--data", data};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back("id == 1 || id == 3");
    Outcome outcome = zqr(arguments);
    // The second argument serves as the label: it is the format's name or, in the case that gives
    // only fields, the field list.
    EXPECT_EQ(outcome.status, 0) << c.arguments[1] << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.arguments[1];
  }
}

// Texts that the separators or JSON cannot hold as they are, and floating
// values JSON has no number for, in one form in every format.
TEST_F(Cli, ColumnFormatsQuoteAndEscapeWhatTheyCannotHold) {
  // The file holds a field with a comma and doubled quotes, a quoted field that runs over a line
  // end, and one with a tab and a backslash. The backslash stands right before the closing quote
  // and must be read as a plain character, not as an escape of that quote.
  std::string csv =
      dir.write("odd.csv", "x:float64,t\ninf,\"a,\"\"b\"\n-inf,\"l1\nl2\"\nnan,\"t\tu\\\"\n");
  struct Case {
    const char* format;
    std::string out;
  };
  // Each format changes only what it cannot hold. Csv quotes the comma, the quote and the line
  // break but leaves the tab and the backslash bare; tsv and table leave the comma and the quote
  // alone and write tab, line break and backslash as backslash escapes. The table also aligns the
  // spelled-out infinities and NaN to the right, as it does other numbers.
  const Case cases[] = {
      {"jsonl",
       "{\"x\":\"Infinity\",\"t\":\"a,\\\"b\"}\n{\"x\":\"-Infinity\",\"t\":\"l1\\nl2\"}\n"
       "{\"x\":\"NaN\",\"t\":\"t\\tu\\\\\"}\n"},
      {"csv", "x,t\nInfinity,\"a,\"\"b\"\n-Infinity,\"l1\nl2\"\nNaN,t\tu\\\n"},
      {"tsv", "x\tt\nInfinity\ta,\"b\n-Infinity\tl1\\nl2\nNaN\tt\\tu\\\\\n"},
      {"table",
       "x          t\n---------  ------\n Infinity  a,\"b\n-Infinity  l1\\nl2\n      NaN  "
       "t\\tu\\\\\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"query", "--data", csv, "--format", c.format};
    // Without --fields, jsonl writes the whole record, which the last check of this test covers.
    // Naming both fields here makes it write chosen values, as the column formats do.
    if (std::string(c.format) == "jsonl") arguments.insert(arguments.end(), {"--fields", "x,t"});
    // Every record has a text in t, so this qualifies all three, the one with NaN included,
    // without comparing x.
    arguments.push_back("t == t");
    Outcome outcome = zqr(arguments);
    EXPECT_EQ(outcome.status, 0) << c.format << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, c.out) << c.format;
  }
  // The whole record of a CSV file as JSON writes them the same way.
  EXPECT_EQ(zqr({"query", "--data", csv, "x > 0"}).out, "{\"x\":\"Infinity\",\"t\":\"a,\\\"b\"}\n");
}

// Names that the mapping rule changed come out as the data spells them.
TEST_F(Cli, ColumnFormatsKeepTheDataNames) {
  // In predicates and in --fields these columns go by unit_price and first_name, since the hyphen
  // and the blank are replaced by underscores. The output must carry the header's own spelling.
  std::string csv = dir.write("names.csv", "id,unit-price,first name\n1,2.5,Ann\n");
  Outcome table = zqr({"query", "--data", csv, "--format", "csv", "unit_price > 1"});
  EXPECT_EQ(table.out, "id,unit-price,first name\n1,2.5,Ann\n") << table.err;
  // The fields are asked for in the opposite order to the file's, so this also shows that the
  // members follow --fields and not the header.
  Outcome chosen =
      zqr({"query", "--data", csv, "--fields", "first_name,unit_price", "unit_price > 1"});
  EXPECT_EQ(chosen.out, "{\"first name\":\"Ann\",\"unit-price\":2.5}\n") << chosen.err;
}

// Forced on, the progress line shows the share done and the rate; off a
// terminal it is not shown unless forced.
TEST_F(Cli, ProgressOfALongLoadOnlyWhereAsked) {
  // The values run from 0 to 69999 and n > 5 leaves out six of them, hence 69994. The number of
  // records must stay above 65536, because the progress text looked for below reports exactly that
  // many.
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "{\"n\":" + std::to_string(i) + "}\n";
  std::string file = dir.write("many.jsonl", many);
  Outcome forced = zqr({"query", "--data", file, "--format", "count", "--progress", "n > 5"});
  EXPECT_EQ(forced.out, "69994\n");
  // Only the fixed parts of the line are compared; the share and the rate vary with the file's
  // size and the machine's speed.
  EXPECT_NE(forced.err.find("%, 65536 records, "), std::string::npos) << forced.err;
  EXPECT_NE(forced.err.find(" records/s"), std::string::npos) << forced.err;
  // The second option says nothing about progress. It stands for a run that leaves the choice to
  // the program while standard error is captured and not a terminal.
  for (const char* quiet : {"--no-progress", "--threads=1"}) {
    Outcome outcome = zqr({"query", "--data", file, "--format", "count", quiet, "n > 5"});
    EXPECT_EQ(outcome.err, "") << quiet;
  }
}

// A wrong name in --fields is a usage error with status 2, whereas the same wrong name in a
// predicate is a rejected predicate with status 1. Nothing may reach standard output before the
// fields have been checked.
TEST_F(Cli, UnknownFieldsAreUsageErrorsWithAHint) {
  struct Case {
    const char* fields;
    const char* err;
  };
  // The hint depends on what the name nearly is: a close spelling gets a suggestion, an index past
  // the end gets the valid range, an object gets one of its members, and a name close to nothing
  // gets no hint. An empty entry between two commas is an error of form, reported before any name
  // is looked up.
  const Case cases[] = {
      {"Name", "zqr: --fields: no attribute \"Name\" holds values; did you mean \"name\"?\n"},
      {"id,city.nmae",
       "zqr: --fields: no attribute \"city.nmae\" holds values; did you mean \"city.name\"?\n"},
      {"tags[2]",
       "zqr: --fields: no attribute \"tags[2]\" holds values; tags has 2 elements, tags[0] to "
       "tags[1]\n"},
      {"zzzz", "zqr: --fields: no attribute \"zzzz\" holds values\n"},
      {"city",
       "zqr: --fields: no attribute \"city\" holds values; \"city\" is an object; name one of "
       "its members, such as \"city.name\"\n"},
      {"id,,name",
       "zqr: --fields takes attribute paths separated by commas, e.g. id,address.city\n"},
  };
  for (const Case& c : cases) {
    Outcome outcome = zqr({"query", "--data", data, "--fields", c.fields, "id > 0"});
    EXPECT_EQ(outcome.status, 2) << c.fields;
    EXPECT_EQ(outcome.err, c.err) << c.fields;
    EXPECT_EQ(outcome.out, "") << c.fields;
  }
  // A count writes no attributes, so asking for fields along with it is refused even though the
  // field exists.
  Outcome counted = zqr({"query", "--data", data, "--format", "count", "--fields", "id", "id > 0"});
  EXPECT_EQ(counted.status, 2);
}

TEST_F(Cli, RejectedPredicatesShowTheMessageThePredicateAndACaret) {
  struct Case {
    std::string predicate;
    std::string err;
  };
  // The number in the message is the position the scan had reached, while the caret moves on over
  // blanks to the next token. In "age >   == 1" the position is 5, right after the operator, and
  // the caret stands in column 8 under the ==. When the predicate ends too early, as in "age == 1
  // &&", both are 11, one past its last character.
  const Case cases[] = {
      {"age == 1 &&",
       "Query Processor: syntax error (at character 11)\nage == 1 &&\n           ^\n"},
      {"", "Query Processor: syntax error (at character 0)\n\n^\n"},
      {"name == 1",
       "Query Processor: relational operator has incompatible arguments\n (at character 9)\n"
       "name == 1\n         ^\n"},
      {"nosuch == 1",
       "Query Processor: error in expression (at character 0)\nnosuch == 1\n^\n"
       "no attribute \"nosuch\"\n"},
      {"tags[2] == \"x\"",  // the arrays are at most two long
       "Query Processor: error in expression (at character 0)\ntags[2] == \"x\"\n^\n"
       "no attribute \"tags[2]\"; tags has 2 elements, tags[0] to tags[1]\n"},
      // The position is a byte offset, but the caret counts characters and
      // skips the blank where the scan began, so it stands under the 9.
      {"name == \"é\" 9",
       "Query Processor: syntax error (at character 12)\nname == \"é\" 9\n            ^\n"},
      {"age >   == 1", "Query Processor: syntax error (at character 5)\nage >   == 1\n        ^\n"},
  };
  for (const Case& c : cases) {
    // The three commands must reject a predicate in the same words, since a user may try it with
    // check before running it.
    for (const char* command : {"query", "check", "explain"}) {
      // The -- ends the options, so the predicate is taken as an argument whatever it starts with.
      // The empty predicate is passed as an empty argument, which counts as given and is rejected
      // by the parser with status 1, not as a missing one with status 2.
      Outcome outcome = zqr({command, "--data", data, "--", c.predicate});
      EXPECT_EQ(outcome.status, 1) << command << " " << c.predicate;
      EXPECT_EQ(outcome.err, c.err) << command << " " << c.predicate;
      EXPECT_EQ(outcome.out, "") << command << " " << c.predicate;
    }
  }
}

TEST_F(Cli, PredicatesComeFromAFileOrStandardInput) {
  // The predicate spans two lines and ends in a newline; both line ends must count as blanks.
  std::string file = dir.write("predicate.txt", "age > 18 &&\n  name == \"Dan\"\n");
  Outcome fromFile = zqr({"query", "--data", data, "--format", "ids", "-f", file});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, "3\n");
  // With - as the file the predicate comes from standard input. Only Bob, at 17, is known to be
  // under 18.
  Outcome fromInput = zqr({"query", "--data", data, "--format", "ids", "-f", "-"}, "age < 18\n");
  EXPECT_EQ(fromInput.out, "1\n");
  // Line ends written as CR LF are line ends too.
  std::string crlf = dir.write("crlf.txt", "age > 18\r\n&& name == \"Dan\"\r\n");
  Outcome fromCrlf = zqr({"query", "--data", data, "--format", "ids", "-f", crlf});
  EXPECT_EQ(fromCrlf.status, 0) << fromCrlf.err;
  EXPECT_EQ(fromCrlf.out, "3\n");
  // The caret goes under the offending token in its own line, with the
  // line's number, also when the token starts a line (the position the
  // plug-in reports lies at the end of the line before).
  std::string broken = dir.write("broken.txt", "age > 18 &&\n\tname == == 1\n");
  Outcome rejected = zqr({"check", "--data", data, "-f", broken});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.err,
            "Query Processor: syntax error (at character 20)\nline 2:\n\tname == == 1\n"
            "\t        ^\n");
  std::string startsLine = dir.write("starts.txt", "age > 18\n&& name ==\n== 1\n");
  Outcome atStart = zqr({"check", "--data", data, "-f", startsLine});
  EXPECT_EQ(atStart.err, "Query Processor: syntax error (at character 19)\nline 3:\n== 1\n^\n");
}

TEST_F(Cli, UsageAndDataErrorsExitWithTwo) {
  // The first record makes the attribute a number, so the conflict shows only in the second line,
  // and the message has to name both lines.
  std::string badLine = dir.write("bad.jsonl", "{\"a\":1}\n{\"a\":\"x\"}\n");
  std::string badCsv = dir.write("bad.csv", "n:int32\n1\n2\nthree\n");
  std::string text = dir.write("data.txt", "a\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string inErr;
  };
  // Each entry pairs the arguments with a part of the message, not the whole, so the wording
  // around it may change. The last entry is the counterpart that must succeed: the ages 34, 17 and
  // 70 all fit an int8. It shows that a narrower type in a schema is an error only when a value
  // does not fit.
  const Case cases[] = {
      {{"query", "--data", data}, "give a PREDICATE or -f FILE"},
      {{"query", "--data", data, "-f", "-", "age > 1"}, "not both"},
      {{"query", "--data", data, "--format", "xml", "age > 1"}, "--format"},
      {{"query", "--data", data, "--threads", "0", "age > 1"}, "--threads"},
      {{"query", "--data", data, "--bogus", "age > 1"}, "bogus"},
      {{"--data", data, "age > 1"}, "unknown command \"age > 1\""},
      {{"frobnicate", "--data", data}, "unknown command \"frobnicate\""},
      {{"--data", data}, "give a command"},
      {{"query", "--data", data, "age > 1", "age < 5"}, "unexpected argument \"age < 5\""},
      {{"query", "--data", data, "--index", "--", "age > 1"}, "--index: expects an attribute PATH"},
      {{"query", "--data", data, "--progress", "--no-progress", "age > 1"}, "excludes"},
      {{"explain", "--data", data, "--format", "csv", "age > 1"}, "explain writes --format"},
      {{"query", "--data", data, "--format", "dot", "age > 1"}, "query writes --format"},
      {{"query", "--data", text, "a == 1"}, "cannot tell the format"},
      {{"query", "--data", dir.path() + "/none.jsonl", "a == 1"}, "none.jsonl: does not exist"},
      {{"query", "--data", data, "--index", "nosuch", "age > 1"}, "cannot index nosuch"},
      {{"query", "--data", badLine, "a == 1"},
       "bad.jsonl:2: attribute a is a string here but a number in line 1"},
      {{"query", "--no-stream", "--data", badCsv, "n == 1"},
       "bad.csv:4: field n: \"three\" is not a number of type int32"},
      {{"query", "--data", data, "--schema",
        dir.write("s.json", "{\"age\":\"uint8\",\"id\":\"int\"}"), "age > 1"},
       "unknown type \"int\" for id"},
      {{"query", "--data", data, "--schema", dir.write("t.json", "{\"age\":\"int8\"}"), "age > 1"},
       ""},  // fits: not an error
  };
  for (const Case& c : cases) {
    Outcome outcome = zqr(c.arguments);
    std::string shown = c.arguments.back();
    // An empty text marks the case that must succeed. It needs its own branch, as searching for an
    // empty string finds a match in any output.
    if (c.inErr.empty()) {
      EXPECT_EQ(outcome.status, 0) << shown << "\n" << outcome.err;
      continue;
    }
    EXPECT_EQ(outcome.status, 2) << shown << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, "") << shown;
    EXPECT_NE(outcome.err.find(c.inErr), std::string::npos) << shown << "\n" << outcome.err;
  }
}

// Help that was asked for is a result, not an error, so it goes to standard output with status 0.
TEST_F(Cli, HelpAndVersionSucceedOnStandardOutput) {
  Outcome help = zqr({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--user-operators"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Exit status: 0 when"), std::string::npos) << help.out;
  // A command's help points to the options, which are zqr's own.
  Outcome commandHelp = zqr({"query", "--help"});
  EXPECT_EQ(commandHelp.status, 0);
  EXPECT_NE(commandHelp.out.find("Options (see zqr --help)"), std::string::npos) << commandHelp.out;
  Outcome version = zqr({"--version"});
  EXPECT_EQ(version.status, 0);
  // With a start of 0, rfind looks only at the beginning of the text, so this checks a prefix and
  // leaves the version itself open. Other tests below use the same form.
  EXPECT_EQ(version.out.rfind("zqr ", 0), 0u) << version.out;
}

TEST_F(Cli, TypesAreInferredFromTheDataOrTakenFromTheSchema) {
  EXPECT_EQ(ids("city.name == \"Paris\""), "2\n");  // nested object
  EXPECT_EQ(ids("tags[1] == \"b\""), "0\n");        // array as long as the longest
  EXPECT_EQ(ids("score > 3"), "0\n3\n");            // 2.0 and 3.25 make it floating
  // The % operator takes only integers, so that this is accepted at all shows the type inferred
  // for age. Of 34, 17 and 70 the even ones are in records 0 and 3.
  EXPECT_EQ(ids("age % 2 == 0"), "0\n3\n");         // integers
  // No value: the comparison is unknown, and or decides only when a side is known true.
  EXPECT_EQ(ids("age < 18 || age >= 18"), "0\n1\n3\n");
  // Chloé has no age, which leaves the left side unknown, but her id is 3 and a true side is
  // enough, so record 2 qualifies. In the query before it both sides are unknown for her and she
  // is left out.
  EXPECT_EQ(ids("age < 18 || id == 3"), "1\n2\n");

  // The schema overrides two inferred types: age becomes floating, which makes the % accepted
  // above an error, and name becomes a string of 16-bit characters.
  std::string schema = dir.write("schema.json", R"({"age":"float64","name":"string16"})");
  Outcome floating = zqr({"check", "--data", data, "--schema", schema, "age % 2 == 0"});
  EXPECT_EQ(floating.status, 1);
  EXPECT_NE(floating.err.find("arguments to '%' must be integer values."), std::string::npos);
  // Nothing qualifies although the name matches: Chloé has no age, and a missing value makes even
  // != unknown instead of true. The next query finds her by name alone, which shows that the wide
  // string itself is matched.
  EXPECT_EQ(ids("name == \"Chloé\" && age != 1.5", {"--schema", schema}), "");
  EXPECT_EQ(ids("name =~ \"Chl.*\"", {"--schema", schema}), "2\n");
}

TEST_F(Cli, StatsCountCandidatesAndUnknownAnswers) {
  Outcome outcome = zqr({"query", "--data", data, "--format", "count", "--stats", "age >= 18"});
  EXPECT_EQ(outcome.out, "2\n");
  // Without an index all four records are candidates. Ann and Dan qualify, Bob is known not to,
  // and Chloé without an age gives the one unknown answer.
  EXPECT_NE(outcome.err.find("stats: records 4, candidates 4, qualified 2, unknown 1, "
                             "index not used\n"),
            std::string::npos)
      << outcome.err;
  // Building the indexes is timed apart from loading.
  EXPECT_NE(outcome.err.find("stats: load "), std::string::npos);
  EXPECT_NE(outcome.err.find(", index building "), std::string::npos);
  Outcome indexed =
      zqr({"query", "--data", data, "--format", "count", "--stats", "--index", "age", "age >= 18"});
  // The index yields only the two ages in range as candidates. A record without an age is not
  // among them, so it is never evaluated and the unknown count falls to 0, while the number that
  // qualified stays the same.
  EXPECT_NE(indexed.err.find("candidates 2, qualified 2, unknown 0, index used"), std::string::npos)
      << indexed.err;
}

// A full disk is a write error for every command, not a silent exit.
TEST_F(Cli, WritingToAFullDiskSaysSo) {
  for (const char* command : {"query", "check", "explain"}) {
    // On Linux, writing to /dev/full fails as if the device had no space left. The shell is needed
    // for the redirection, and the program and the data file are passed as $0 and $1 so that their
    // paths need no quoting inside the script. Output as short as check's may stay in a buffer
    // until it is flushed, so the error may show only at the very end.
    Outcome outcome = tooltest::runProgram(
        {"/bin/sh", "-c", std::string("\"$0\" ") + command + " --data \"$1\" 'age > 1' >/dev/full",
         ZQR_BINARY, data});
    EXPECT_EQ(outcome.status, 2) << command;
    EXPECT_NE(outcome.err.find("zqr: cannot write the results"), std::string::npos)
        << command << "\n"
        << outcome.err;
  }
}

// The bundled sample: the same answers with or without an index, and with
// one thread or four.
TEST_F(Cli, IndexesAndThreadsLeaveTheAnswersAlone) {
  struct Case {
    const char* predicate;
    const char* index;
  };
  // Each predicate is paired with an attribute it uses, among them a nested member and an array
  // element. The index need not be of help: in the case with OR, a record may qualify by its
  // balance alone, so a range on name must not be used to leave records out.
  const Case cases[] = {
      {"age >= 60", "age"},
      {"address.city == \"Oslo\" && age < 40", "address.city"},
      {"name =~ \"Zo.*\" OR balance > 19000", "name"},
      {"name =~ \"Zo.*\" && balance > 1000.5", "name"},
      {"balance > 10000.5 && active == 1", "balance"},
      {"tags[0] == \"vip\" && visits < 10", "tags[0]"},
  };
  for (const Case& c : cases) {
    // No --data is given here, so these runs read the bundled sample instead of the fixture's four
    // people.
    Outcome plain = zqr({"query", "--format", "ids", c.predicate});
    ASSERT_EQ(plain.status, 0) << c.predicate << plain.err;
    // Two empty answers would be equal as well, so without this check the comparisons below could
    // pass while proving nothing.
    EXPECT_GT(plain.out.size(), 4u) << c.predicate;  // something qualifies
    Outcome indexed = zqr({"query", "--format", "ids", "--index", c.index, c.predicate});
    EXPECT_EQ(indexed.out, plain.out) << c.predicate;
    // Seven does not divide the sample's 3000 records evenly, so the threads cannot all get equal
    // shares. The ids must still come out in the order of the run with one thread, because the
    // texts are compared whole.
    for (const char* threads : {"4", "7"}) {
      Outcome parallel = zqr({"query", "--format", "ids", "--threads", threads, c.predicate});
      EXPECT_EQ(parallel.out, plain.out) << c.predicate << " threads " << threads;
      Outcome both =
          zqr({"query", "--format", "ids", "--threads", threads, "--index", c.index, c.predicate});
      EXPECT_EQ(both.out, plain.out) << c.predicate << " threads " << threads << " indexed";
    }
  }
  Outcome all = zqr({"query", "--format", "count", "id > 0"});
  EXPECT_EQ(all.out, "3000\n");
}

TEST_F(Cli, UserOperatorsTakePartOnlyWhenAsked) {
  // The lower-case o occurs in Bob and Chloé only, records 1 and 2.
  EXPECT_EQ(ids("name contains \"o\"", {"--user-operators"}), "1\n2\n");
  EXPECT_EQ(ids("name startswith \"D\" || name endswith \"é\"", {"--user-operators"}), "2\n3\n");
  // Only Chloé's city contains the text, and she has no age, so the && stays unknown. User
  // operators must follow the same rule for missing values as the built-in ones.
  EXPECT_EQ(ids("city.name contains \"ari\" && age < 100", {"--user-operators"}), "");
  // With 32-bit characters the é is a single unit, not two bytes, so the operator has to handle
  // the string's width to find the ending.
  std::string wide = dir.write("wide.json", R"({"name":"string32"})");
  EXPECT_EQ(ids("name endswith \"oé\"", {"--user-operators", "--schema", wide}), "2\n");
  Outcome without = zqr({"query", "--data", data, "name contains \"o\""});
  EXPECT_EQ(without.status, 1);
  // Without the option the word is no operator, and the parser stops right after the four
  // characters of name.
  EXPECT_NE(without.err.find("syntax error (at character 4)"), std::string::npos);
}

// What evaluation prints is said once on standard error, with the number of
// records for which it was printed: twice for one record counts once.
TEST_F(Cli, DiagnosticsOfThePluginCountTheirRecordsOnStandardError) {
  struct Case {
    std::string predicate;
    std::vector<std::string> more;
    std::string counted;
  };
  // A record counts if it was evaluated and had the value. Three people have an age, hence 3; with
  // id in the other half of the || all four count. A pattern on a number never matches, so --limit
  // 2 is never reached and all four records are tried. In the last case record 0 fails and record
  // 1 qualifies by id >= 2, which fills the limit of 1 after two records.
  const Case cases[] = {
      {"age =~ 5", {}, "internal: invalid operator called (3 records)"},
      {"age =~ 5", {"--threads", "3"}, "internal: invalid operator called (3 records)"},
      {"age =~ 5 || id =~ 6", {}, "internal: invalid operator called (4 records)"},
      {"age =~ 5 || age =~ 6", {"--threads", "3"}, "internal: invalid operator called (3 records)"},
      {"id =~ 5", {"--limit", "2"}, "internal: invalid operator called (4 records)"},
      {"id =~ 5 || id >= 2", {"--limit", "1"}, "internal: invalid operator called (2 records)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"query", "--data", data, "--format", "count"};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    arguments.push_back(c.predicate);
    Outcome outcome = zqr(arguments);
    EXPECT_EQ(outcome.status, 0) << c.predicate;
    std::vector<std::string> told = lines(outcome.err);
    ASSERT_FALSE(told.empty()) << c.predicate;
    // The warning given before evaluation comes first and the counted diagnostic last. Only these
    // two lines are checked, because a predicate with two such comparisons may put more lines
    // between them.
    EXPECT_EQ(told[0].rfind("zqr: warning: ", 0), 0u) << told[0];
    EXPECT_EQ(told.back(), c.counted) << c.predicate;
  }
}

// check and query say it alike, once on standard error; query's results stay
// apart on standard output.
TEST_F(Cli, CheckAndQueryWarnAboutComparisonsThatCannotHold) {
  struct Case {
    std::string predicate;
    std::string err;
  };
  // The outcome depends on the operator: =~ on a number is false for every record, but !~ is true
  // wherever the value exists. The warning shows the comparison as it was parsed, so score * 2
  // gains parentheses. The last predicate has only valid patterns on strings and must bring no
  // warning at all.
  const Case cases[] = {
      {"age =~ 5",
       "zqr: warning: age =~ 5 matches a pattern against a number, which never matches: it is "
       "false for every record (and each evaluation says \"internal: invalid operator called\")\n"},
      {"id > 1 && !(score * 2 !~ 1)",
       "zqr: warning: (score * 2) !~ 1 matches a pattern against a number, which never matches: "
       "it is true for every record that has the values (and each evaluation says \"internal: "
       "invalid operator called\")\n"},
      {"name =~ \"(An\"",
       "zqr: warning: name =~ \"(An\": \"(An\" is no valid regular expression, so it matches "
       "nothing: the comparison is false for every record (=~~ and !~~ refuse such a pattern)\n"},
      {"name =~ \"(An)\" || name !~ \"B.*\"", ""},
  };
  for (const Case& c : cases) {
    Outcome outcome = zqr({"check", "--data", data, c.predicate});
    EXPECT_EQ(outcome.status, 0) << c.predicate;
    EXPECT_EQ(outcome.out, "ok\n") << c.predicate;
    EXPECT_EQ(outcome.err, c.err) << c.predicate;
    Outcome query = zqr({"query", "--data", data, "--format", "count", c.predicate});
    EXPECT_EQ(query.status, 0) << c.predicate;
    EXPECT_EQ(query.out.find("warning"), std::string::npos) << c.predicate;
    // Only the beginning is compared, since a query may go on to print the counted diagnostics
    // that check, which evaluates nothing, does not have. The search after it makes sure that no
    // warning is said twice; when none is expected it covers the whole text.
    EXPECT_EQ(query.err.substr(0, c.err.size()), c.err) << c.predicate;
    EXPECT_EQ(query.err.find("warning", c.err.size()), std::string::npos) << query.err;
  }
}

TEST_F(Cli, UnknownAttributesGetAHintAfterTheCaret) {
  struct Case {
    std::string predicate;
    std::string hint;
  };
  const Case cases[] = {
      {"Name == \"Ann\"", "no attribute \"Name\"; did you mean \"name\"?"},
      {"age > 1 && city.nmae == \"Oslo\"",
       "no attribute \"city.nmae\"; did you mean \"city.name\"?"},
      {"tags[2] == \"x\"", "no attribute \"tags[2]\"; tags has 2 elements, tags[0] to tags[1]"},
      {"city == \"x\"", "\"city\" is an object; name one of its members, such as \"city.name\""},
      {"tags == \"x\"", "\"tags\" is an array; name one of its elements, such as \"tags[0]\""},
      {"qqqqqq == 1", "no attribute \"qqqqqq\""},
  };
  for (const Case& c : cases) {
    Outcome outcome = zqr({"check", "--data", data, c.predicate});
    EXPECT_EQ(outcome.status, 1) << c.predicate;
    std::vector<std::string> shown = lines(outcome.err);
    // The four lines are the message, the predicate, the caret and the hint. This must be an
    // ASSERT, because the checks below index into the vector.
    ASSERT_EQ(shown.size(), 4u) << outcome.err;
    EXPECT_EQ(shown[0].rfind("Query Processor: error in expression (at character ", 0), 0u);
    EXPECT_EQ(shown[3], c.hint) << c.predicate;
  }
  // A name that the mapping rule changed points to its attribute.
  std::string csv = dir.write("prices.csv", "id,unit-price,first name\n1,2.5,Ann\n");
  // The predicate uses the header's spelling, which is not the attribute's name. The hint has to
  // match it against the names in the data and give the one to write instead.
  Outcome renamed = zqr({"check", "--data", csv, "unit-price > 1"});
  EXPECT_NE(renamed.err.find("no attribute \"unit-price\"; the data's \"unit-price\" is the "
                             "attribute \"unit_price\"\n"),
            std::string::npos)
      << renamed.err;
  // The predicate has only the part of the column's name before the blank, and that must be enough
  // to find the column.
  Outcome cut = zqr({"check", "--data", csv, "first == \"Ann\""});
  EXPECT_NE(cut.err.find("no attribute \"first\"; the data's \"first name\" is the "
                         "attribute \"first_name\"\n"),
            std::string::npos)
      << cut.err;
}

TEST_F(Cli, ExplainShowsTheTreeTheKeyAndTheIndex) {
  Outcome plain = zqr({"explain", "--data", data, "age >= 18 && name =~ \"An.*\""});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.rfind("tree:\n", 0), 0u) << plain.out;
  EXPECT_NE(plain.out.find("zqrLogicalAndOp"), std::string::npos) << plain.out;
  // The pattern's literal start becomes a range: a name that begins with An is at least "An" and
  // below "Ao", the prefix with its last character raised by one. One pattern therefore gives two
  // fields, three with the age.
  EXPECT_NE(
      plain.out.find("lookup key: 3 fields\n  age >= 18\n  name >= \"An\"\n  name < \"Ao\"\n"),
      std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("index: none used; --index age, --index name would serve it\n"),
            std::string::npos)
      << plain.out;
  // The key holds both comparisons although only age has an index; score < 4 is then left to be
  // checked on the candidates.
  Outcome indexed = zqr({"explain", "--data", data, "--index", "age", "age >= 18 && score < 4"});
  EXPECT_NE(indexed.out.find("  score < 4\n"), std::string::npos) << indexed.out;
  EXPECT_NE(indexed.out.find("index: served by the index on age\n"), std::string::npos)
      << indexed.out;
  // Either side of an || may be false in a record that qualifies, so neither gives a range that
  // could rule records out.
  Outcome none = zqr({"explain", "--data", data, "age >= 18 || id == 1"});
  EXPECT_NE(none.out.find("lookup key: no fields"), std::string::npos) << none.out;
}

TEST_F(Cli, ExplainDrawsTheTreeWithTheKeyAndTheIndex) {
  const std::string predicate = "age >= 18 && (name =~ \"A.*\" || !(score < 2.5)) && 2 * id > 3";
  Outcome tree = zqr({"explain", "--data", data, "--format", "tree", "--index", "age", predicate});
  EXPECT_EQ(tree.status, 0) << tree.err;
  // The && groups from the left, so the first two conditions share the inner node. Only age >= 18
  // is marked as part of the key: the pattern and the score lie under an ||, and 2 * id is a
  // computed value, not an attribute.
  EXPECT_EQ(tree.out,
            "&&\n"
            "  &&\n"
            "    >=    [key: age >= 18; index on age]\n"
            "      age (int64)\n"
            "      18\n"
            "    ||\n"
            "      =~\n"
            "        name (string)\n"
            "        \"A.*\"\n"
            "      !\n"
            "        <\n"
            "          score (float64)\n"
            "          2.5\n"
            "  >\n"
            "    *\n"
            "      2\n"
            "      id (int64)\n"
            "    3\n");
  // A pattern gives the key its literal prefix's range.
  Outcome pattern = zqr({"explain", "--data", data, "--format", "tree", "name =~ \"An.*\""});
  EXPECT_EQ(pattern.out,
            "=~    [key: name >= \"An\", name < \"Ao\"; --index name would serve it]\n"
            "  name (string)\n"
            "  \"An.*\"\n");

  // Floating constants keep the predicate's spelling, which the plug-in's
  // six-decimal dump would round away.
  Outcome small =
      zqr({"explain", "--data", data, "--format", "tree", "score > 0.000000001 || score < -2.5"});
  EXPECT_EQ(small.out,
            "||\n  >\n    score (float64)\n    0.000000001\n  <\n    score (float64)\n    -2.5\n");

  Outcome dot = zqr({"explain", "--data", data, "--format", "dot", "--index", "age",
                     "age >= 18 && name == \"Ann\""});
  EXPECT_EQ(dot.status, 0) << dot.err;
  EXPECT_EQ(dot.out.rfind("digraph predicate {\n", 0), 0u) << dot.out;
  // In a dot label the line break is written as a backslash and an n, and inner quotes are
  // escaped. A comparison served by an existing index is bold and filled; one that an index could
  // serve is only bold.
  EXPECT_NE(dot.out.find("[label=\">=\\nkey: age >= 18; index on age\", style=\"bold,filled\""),
            std::string::npos)
      << dot.out;
  EXPECT_NE(dot.out.find("[label=\"==\\nkey: name == \\\"Ann\\\"; --index name would serve it\", "
                         "style=bold"),
            std::string::npos)
      << dot.out;
  EXPECT_NE(dot.out.find("[label=\"\\\"Ann\\\"\", shape=box];"), std::string::npos) << dot.out;
  EXPECT_EQ(dot.out.substr(dot.out.size() - 2), "}\n");
}

TEST_F(Cli, LimitStopsAtTheFirstQualifyingRecords) {
  EXPECT_EQ(ids("id > 1", {"--limit", "2"}), "1\n2\n");
  // A limit of zero means no records, not the absence of a limit; a limit above the number that
  // qualify, as in the next line, returns them all.
  EXPECT_EQ(ids("id > 1", {"--limit", "0"}), "");
  EXPECT_EQ(ids("id > 1", {"--limit", "9"}), "1\n2\n3\n");
  // The same first records whichever way the candidates were found.
  EXPECT_EQ(ids("id > 1", {"--limit", "2", "--index", "id"}), "1\n2\n");
  // A later part of the data may be finished first by another thread, so the limit has to be
  // applied in record order and not in order of completion.
  EXPECT_EQ(ids("id > 1", {"--limit", "2", "--threads", "3"}), "1\n2\n");
  Outcome sample = zqr({"query", "--format", "ids", "--threads", "4", "--limit", "5", "age > 60"});
  Outcome whole = zqr({"query", "--format", "ids", "age > 60"});
  EXPECT_EQ(sample.out, whole.out.substr(0, sample.out.size()));
  // An empty output would also pass as a prefix of the whole answer, so the number of lines has to
  // be checked too.
  EXPECT_EQ(lines(sample.out).size(), 5u);
}

TEST_F(Cli, ExitStatusTellsWhetherAnythingQualified) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // Status 3 is given only on request; without --exit-status an empty answer is still 0. A
  // rejected predicate keeps its status 1, so a caller can tell a mistake from an empty answer.
  const Case cases[] = {
      {{"query", "--data", data, "--exit-status", "age > 18"}, 0},
      {{"query", "--data", data, "--exit-status", "age > 100"}, 3},
      {{"query", "--data", data, "--exit-status", "--format", "count", "age > 100"}, 3},
      {{"query", "--data", data, "age > 100"}, 0},
      {{"query", "--data", data, "--exit-status", "age >"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(zqr(c.arguments).status, c.status) << c.arguments.back();
}

// A count is asked of the kernel without listing the records: it must be
// the number of records the list would hold, however the records came in.
TEST_F(Cli, CountIsTheNumberOfQualifyingRecordsOnEveryRoute) {
  // Several streamed batches; age and score missing from some records, so
  // that comparisons on them are unknown there.
  std::string text;
  // The different divisors spread the gaps: every seventh record has no age, every fifth no score,
  // and every thirty-fifth, such as record 0, has neither. Ages reach 89 at most, so age > 1000 is
  // the predicate that qualifies nothing.
  for (int i = 0; i < 3000; ++i) {
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i % 13) + "\"";
    if (i % 7 != 0) text += ",\"age\":" + std::to_string(i % 90);
    if (i % 5 != 0) text += ",\"score\":" + std::to_string(i % 10) + ".5";
    text += "}\n";
  }
  std::string json = dir.write("many.jsonl", text);
  std::string schema =
      dir.write("many.schema.json",
                R"({"id": "int64", "name": "string", "age": "int64", "score": "float64"})");
  std::string db = dir.path() + "/many.zdb";
  ASSERT_EQ(zqr({"load", db, json, "--index", "age"}).status, 0);
  ASSERT_EQ(zqr({"load", db, json}).status, 0);  // appended: every record twice
  // The expected number is taken from the ids listed on the same route, so the routes may differ
  // in size: the database holds the records twice, and the limited route stops at 25.
  const std::vector<std::string> routes[] = {
      {"--data", json},
      {"--data", json, "--threads", "4"},
      {"--data", json, "--schema", schema},  // streamed
      {"--data", json, "--schema", schema, "--threads", "4"},
      {"--data", json, "--index", "age"},
      {"--data", json, "--index", "age", "--threads", "4"},
      {"--data", json, "--limit", "25"},
      {"--db", db},
      {"--db", db, "--threads", "4"},
  };
  const char* predicates[] = {"age >= 60", "age < 30 || score > 6", "!(score < 4) && age > 10",
                              "name == \"n3\"", "age > 1000"};
  for (const std::vector<std::string>& route : routes) {
    for (const char* predicate : predicates) {
      std::vector<std::string> query{"query"};
      query.insert(query.end(), route.begin(), route.end());
      query.push_back(predicate);
      std::vector<std::string> listed = query, counted = query;
      // The options go in right after the command, which leaves the route and the predicate in
      // place behind them.
      listed.insert(listed.begin() + 1, {"--format", "ids"});
      counted.insert(counted.begin() + 1, {"--format", "count", "--stats", "--exit-status"});
      Outcome ids = zqr(listed);
      Outcome count = zqr(counted);
      const size_t expected = lines(ids.out).size();
      std::string where = query[2] + " " + route.back() + ": " + predicate;
      EXPECT_EQ(count.out, std::to_string(expected) + "\n") << where << "\n" << count.err;
      // The number in the statistics must agree with the count, and the comma after it keeps 2
      // from matching the start of 25.
      EXPECT_NE(count.err.find("qualified " + std::to_string(expected) + ","), std::string::npos)
          << where << "\n"
          << count.err;
      // The count prints 0 instead of nothing, so the status must come from the number of
      // qualifying records and not from whether something was written.
      EXPECT_EQ(count.status, expected == 0 ? 3 : 0) << where;
    }
  }
}

TEST_F(Cli, CsvRecordsComeOutAsJsonObjects) {
  // The header gives types to three columns and leaves item without one. The lines end in CR LF,
  // which must not end up in the last column, and the second record has an empty price.
  std::string csv = dir.write("orders.csv",
                              "id:int32,item,price:float64,paid:bool\r\n"
                              "1,\"mug, large\",12.5,true\r\n"
                              "2,\"say \"\"hi\"\"\",,false\r\n");
  Outcome outcome = zqr({"query", "--data", csv, "id > 0"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The types decide the JSON form: numbers and booleans stand without quotes. The empty price
  // becomes no member at all, not null or zero, and the doubled quotes of the CSV turn into one
  // quote each, escaped as JSON needs.
  EXPECT_EQ(outcome.out,
            "{\"id\":1,\"item\":\"mug, large\",\"price\":12.5,\"paid\":true}\n"
            "{\"id\":2,\"item\":\"say \\\"hi\\\"\",\"paid\":false}\n");
  Outcome check = zqr({"check", "--data", csv, "price > 1"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "ok\n");
}

}  // namespace
