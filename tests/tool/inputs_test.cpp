// The zqr program's inputs end to end: standard input, pipes, process
// substitution and gzip; several inputs of one class; names mapped to
// attribute names; CSV inference and delimiters; zqr schema; the data errors
// of the loaders, each naming its input and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "scratchdir.h"

using tooltest::Outcome;

namespace {

// The two records differ on purpose: unit-price is 3 in one and 4.5 in the other, so its type must
// be settled over both, and "2nd" is missing from the second. Three of the four names cannot stand
// in a predicate as written. The id values are 1 and 2 while the record numbers are 0 and 1, so a
// test cannot mistake one for the other.
const std::string people =
    "{\"id\":1,\"first name\":\"Ann\",\"unit-price\":3,\"2nd\":true}\n"
    "{\"id\":2,\"first name\":\"Bob\",\"unit-price\":4.5}\n";

// GoogleTest builds a new fixture for every test, so each test has its own scratch directory and
// may reuse a file name such as empty.jsonl without seeing another test's contents.
class Inputs : public ::testing::Test {
 protected:
  // The arguments go to the program as a vector with no shell between, so blanks and quotes in a
  // predicate need no escaping here.
  Outcome zqr(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tooltest::runProgram(command, input);
  }
  // For what needs a shell: pipes, and <(...), which is bash syntax and not plain sh. The command
  // runs in the scratch directory, so it can name files without a path.
  Outcome shell(const std::string& command) {
    return tooltest::runProgram({"/bin/bash", "-c", command}, "", dir.path());
  }

  const std::string program = ZQR_BINARY;
  tooltest::ScratchDir dir;
};

TEST_F(Inputs, StandardInputPipesProcessSubstitutionAndGzipReadAlike) {
  std::string file = dir.write("people.jsonl", people);
  // gzip -c leaves people.jsonl in place, which the later cases still read. The copy has the same
  // bytes under a name that does not say gzip, so only its content can give it away.
  ASSERT_EQ(shell("gzip -c people.jsonl > packed.jsonl.gz && cp packed.jsonl.gz packed.bin").status,
            0);
  const std::string& zqrPath = program;
  struct Case {
    std::string how;
    Outcome outcome;
  };
  // The commands run while this array is being filled, in the order written; the loop below only
  // compares their outcomes.
  const Case cases[] = {
      {"stdin",
       zqr({"query", "--data", "-", "--input-format", "jsonl", "--format", "ids", "id == 2"},
           people)},
      {"pipe", shell("cat people.jsonl | " + zqrPath +
                     " query --data - --input-format jsonl --format ids 'id == 2'")},
      {"process substitution", shell(zqrPath + " query --data <(cat people.jsonl) --input-format "
                                               "jsonl --format ids 'id == 2'")},
      {"gzip by name",
       zqr({"query", "--data", dir.path() + "/packed.jsonl.gz", "--format", "ids", "id == 2"})},
      {"gzip by content", zqr({"query", "--data", dir.path() + "/packed.bin", "--input-format",
                               "jsonl", "--format", "ids", "id == 2"})},
      {"gzip on stdin", shell("cat packed.bin | " + zqrPath +
                              " query --data - --input-format jsonl --format ids 'id == 2'")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.status, 0) << c.how << "\n" << c.outcome.err;
    // ids are record numbers counted from 0, not values of the id attribute: the record with id 2
    // is the second, so 1 is printed.
    EXPECT_EQ(c.outcome.out, "1\n") << c.how;
  }
}

TEST_F(Inputs, SeveralInputsMakeOneClassWithTypesOverAll) {
  std::string a = dir.write("a.jsonl", "{\"n\":1}\n{\"n\":2}");  // no line end at the end
  std::string b = dir.write("b.jsonl", "{\"n\":2.5,\"s\":\"x\"}\n");
  // Numbering runs on across inputs: a.jsonl holds records 0 and 1, b.jsonl record 2. The values
  // are 1, 2 and 2.5, so n >= 2 gives 1 and 2. Were the last line of the first input lost or
  // joined to the next, these numbers would differ.
  Outcome both = zqr({"query", "--data", a, "--data", b, "--format", "ids", "n >= 2"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, "1\n2\n");
  Outcome schema = zqr({"schema", "--data", a, "--data", b});
  // n holds whole numbers in one input and 2.5 in the other, which makes it float64 for the class;
  // s occurs in the second input alone and is still an attribute.
  EXPECT_EQ(schema.out, "{\n  \"n\": \"float64\",\n  \"s\": \"string\"\n}\n");

  std::string c = dir.write("c.csv", "n,s\n1,x\n");
  std::string d = dir.write("d.csv", "n,s\n2.5,\n");
  Outcome csv = zqr({"query", "--data", c, "--data", d, "--format", "ids", "n > 2"});
  EXPECT_EQ(csv.out, "1\n") << csv.err;

  // An error in the second input names it with its own line.
  std::string bad = dir.write("bad.jsonl", "{\"n\":3}\n{\"n\":\"three\"}\n");
  Outcome failed = zqr({"query", "--data", a, "--data", bad, "n > 0"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.err.find("bad.jsonl:2: attribute n is a string here"), std::string::npos)
      << failed.err;
  // An empty input begins where the next one does and holds no record.
  std::string empty = dir.write("empty.jsonl", "");
  Outcome afterEmpty = zqr({"query", "--data", a, "--data", empty, "--data", bad, "n > 0"});
  EXPECT_NE(afterEmpty.err.find("bad.jsonl:2: attribute n is a string here"), std::string::npos)
      << afterEmpty.err;
  // Same number of columns as c.csv but a different second name, so comparing the column counts
  // alone would let it pass.
  std::string other = dir.write("other.csv", "n,t\n1,2\n");
  Outcome mismatch = zqr({"query", "--data", c, "--data", other, "n > 0"});
  EXPECT_EQ(mismatch.status, 2);
  EXPECT_NE(mismatch.err.find("other.csv:1: the header differs"), std::string::npos)
      << mismatch.err;
}

TEST_F(Inputs, AnyNameLoadsUnderOneMappingRuleAndOutputKeepsTheOriginals) {
  std::string file = dir.write("people.jsonl", people);
  // The predicate uses the mapped names, while the expected record is printed with the names of
  // the data.
  Outcome query = zqr({"query", "--data", file, "unit_price > 4 && first_name == \"Bob\""});
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, "{\"id\":2,\"first name\":\"Bob\",\"unit-price\":4.5}\n");
  // Compared whole, so id, which needs no mapping, must not be listed.
  EXPECT_EQ(query.err,
            "zqr: names of the data mapped to attribute names: \"first name\" -> first_name, "
            "\"unit-price\" -> unit_price, \"2nd\" -> _2nd\n");

  // zqr schema shows the mapping, and its output reads back as a schema.
  Outcome schema = zqr({"schema", "--data", file});
  EXPECT_EQ(schema.status, 0) << schema.err;
  EXPECT_EQ(schema.err, "");
  EXPECT_EQ(schema.out,
            "{\n  \"id\": \"int64\",\n"
            "  \"first_name\": {\"type\": \"string\", \"name\": \"first name\"},\n"
            "  \"unit_price\": {\"type\": \"float64\", \"name\": \"unit-price\"},\n"
            "  \"_2nd\": {\"type\": \"bool\", \"name\": \"2nd\"}\n}\n");
  std::string schemaFile = dir.write("schema.json", schema.out);
  // The keys of this schema are attribute names, and "name" ties them to the names in the data.
  // The bool is compared with 1, which only the first record meets, as the second has no "2nd".
  Outcome reused = zqr({"query", "--data", file, "--schema", schemaFile, "--format", "ids",
                        "_2nd == 1 && first_name == \"Ann\""});
  EXPECT_EQ(reused.out, "0\n") << reused.err;

  // Names that collide once mapped are numbered; keywords get a "_".
  std::string clash = dir.write("clash.csv", "a b,a_b,a-b,and,\n1,2,3,4,5\n");
  // The five columns become a_b, a_b_2, a_b_3, _and and _, in header order: "a b" comes first and
  // takes a_b, so the column really called a_b gets the number. The distinct values 1 to 5 would
  // show any two columns swapped.
  Outcome numbered = zqr({"query", "--data", clash, "--format", "ids",
                          "a_b == 1 && a_b_2 == 2 && a_b_3 == 3 && _and == 4 && _ == 5"});
  EXPECT_EQ(numbered.out, "0\n") << numbered.err;
  // A schema names the numbered attributes, which only the whole header decides.
  std::string clashSchema = dir.write("clash.json", "{\"a_b_2\":\"float32\"}");
  Outcome typed = zqr({"schema", "--data", clash, "--schema", clashSchema});
  EXPECT_NE(typed.out.find("\"a_b_2\": {\"type\": \"float32\", \"name\": \"a_b\"}"),
            std::string::npos)
      << typed.out << typed.err;
}

TEST_F(Inputs, CsvColumnsAreInferredUnlessTypedAndDelimitersVary) {
  // One column per inference case: a single 2.5 makes f float64, one x makes s string despite the
  // 3, and e has no values and falls back to string. 18446744073709551615 is 2^64 - 1, too large
  // for int64, hence uint64. The suffix on typed overrides its whole numbers and is not part of
  // the name.
  std::string file = dir.write("t.csv",
                               "i,f,b,s,e,big,typed:string\n"
                               "1,1,true,x,,18446744073709551615,7\n"
                               "-2,2.5,false,3,,1,8\n");
  Outcome schema = zqr({"schema", "--data", file});
  EXPECT_EQ(schema.out,
            "{\n  \"i\": \"int64\",\n  \"f\": \"float64\",\n  \"b\": \"bool\",\n"
            "  \"s\": \"string\",\n  \"e\": \"string\",\n  \"big\": \"uint64\",\n"
            "  \"typed\": \"string\"\n}\n")
      << schema.err;
  Outcome numbers = zqr({"query", "--data", file, "--format", "ids", "i < 0 && f > 2 && b == 0"});
  EXPECT_EQ(numbers.out, "1\n") << numbers.err;

  Outcome semicolons = zqr({"query", "--data", "-", "--input-format", "csv", "--delimiter", ";",
                            "--format", "ids", "b == 2"},
                           "a;b\n1;2\n");
  EXPECT_EQ(semicolons.out, "0\n") << semicolons.err;
  std::string tabs = dir.write("t.tsv", "a\tb\n1\t2\n");
  // No --delimiter is given: the .tsv name has to bring the tab, or there would be no column b.
  Outcome tsv = zqr({"query", "--data", tabs, "--format", "ids", "b == 2"});
  EXPECT_EQ(tsv.out, "0\n") << tsv.err;
}

TEST_F(Inputs, EmptyDataNeedsASchemaAndUnusedSchemaKeysWarn) {
  std::string empty = dir.write("empty.jsonl", "");
  std::string schema = dir.write("s.json", "{\"age\":\"int32\"}");
  // With no records to infer from, the schema is what lets age be resolved; the query then
  // succeeds with a count of 0.
  Outcome withSchema =
      zqr({"query", "--data", empty, "--schema", schema, "--format", "count", "age > 1"});
  EXPECT_EQ(withSchema.status, 0) << withSchema.err;
  EXPECT_EQ(withSchema.out, "0\n");
  Outcome without = zqr({"query", "--data", empty, "age > 1"});
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("no attribute is known"), std::string::npos) << without.err;

  std::string data = dir.write("d.jsonl", "{\"age\":3}\n");
  std::string extra = dir.write("extra.json", "{\"age\":\"int32\",\"agee\":\"int8\"}");
  Outcome warned =
      zqr({"query", "--data", data, "--schema", extra, "--format", "count", "age > 1"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err,
            "zqr: warning: the schema declares agee, which no record of " + data + " holds\n");
}

TEST_F(Inputs, DataErrorsNameTheInputAndTheLine) {
  std::string longName(1100, 'n');
  // inErr is a fragment to be found in standard error, not the whole of it.
  struct Case {
    std::string name;
    std::string contents;
    std::string inErr;
    int status;
  };
  const Case cases[] = {
      {"missing.jsonl", "", "missing.jsonl: does not exist", 2},
      {"plus.csv", "a:int32\n1\n+-5\n", "plus.csv:3: field a: \"+-5\" is not a number", 2},
      {"cr.csv", "s\r1\r", "cr.csv: the lines end with a carriage return alone", 2},
      {"cr.jsonl", "{\"a\":1}\r{\"a\":2}\r", "cr.jsonl: the lines end with a carriage return", 2},
      {"utf8.csv", "a,s\n1,ok\n2,\xC3(\n", "utf8.csv:3: field s is not valid UTF-8", 2},
      {"noformat.txt", "a\n", "cannot tell the format from the name; give --input-format", 2},
      {"long.jsonl", "{\"" + longName + "\":1,\"a\":1}\n",
       "is 1100 characters long; a predicate names at most 1022", 0},
  };
  for (const Case& c : cases) {
    std::string file = dir.path() + "/" + c.name;
    // Empty contents mean that no file is written, which is how missing.jsonl comes to be missing.
    if (!c.contents.empty()) dir.write(c.name, c.contents);
    Outcome outcome = zqr({"query", "--data", file, "--format", "count", "a > 0"});
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(c.inErr), std::string::npos) << c.name << "\n" << outcome.err;
  }
}

TEST_F(Inputs, IntegersBeyondEveryRangeLoadAsFloatingNumbers) {
  // 400 digits exceed even the largest finite double, about 1.8e308, so the values cannot be kept
  // exactly; what must survive is their order and sign. Record 0 compares above 1000000, record 1
  // below 0, and the plain 1 in record 2 matches neither query.
  std::string digits(400, '9');
  std::string file =
      dir.write("big.jsonl", "{\"n\":" + digits + "}\n{\"n\":-" + digits + "}\n{\"n\":1}\n");
  Outcome above = zqr({"query", "--data", file, "--format", "ids", "n > 1000000"});
  EXPECT_EQ(above.status, 0) << above.err;
  EXPECT_EQ(above.out, "0\n");
  Outcome below = zqr({"query", "--data", file, "--format", "ids", "n < 0"});
  EXPECT_EQ(below.out, "1\n");
}

}  // namespace
