// zqr shell end to end: a script of predicates and dot-commands from a pipe,
// and one session through a pseudo-terminal, where line editing and prompts
// take part.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "process.h"
#include "scratchdir.h"

namespace {

// Bob alone is under 18 and alone has no city, so the predicates below tell him apart and his city
// shows how a missing value is printed.
const std::string people =
    "{\"id\":1,\"name\":\"Ann\",\"age\":34,\"city\":{\"name\":\"Oslo\"}}\n"
    "{\"id\":2,\"name\":\"Bob\",\"age\":17}\n"
    "{\"id\":3,\"name\":\"Cyd\",\"age\":70,\"city\":{\"name\":\"Rome\"}}\n";

class Shell : public ::testing::Test {
 protected:
  void SetUp() override { data = dir.write("people.jsonl", people); }
  tooltest::ScratchDir dir;
  std::string data;
};

TEST_F(Shell, AScriptFromAPipeIsAnsweredLineByLineWithoutPrompts) {
  const std::string script =
      "age > 18\n"
      ".format ids\n"
      "\n"
      "age > 18\n"
      ".format count\n"
      "age >\n"
      "age < 18\n"
      ".format csv\n"
      ".fields id,city.name\n"
      ".limit 1\n"
      "age > 18\n"
      ".limit\n"
      ".format table\n"
      "id > 0\n"
      ".fields\n"
      ".format jsonl\n"
      ".index age\n"
      ".explain age > 18\n"
      ".schema\n"
      ".quit\n"
      "id > 0\n";
  // No --format is given, so the first answer shows the default, JSON lines. The blank line in the
  // script gives no output, and the predicate after .quit must not be answered: it would add three
  // records.
  tooltest::Outcome outcome = tooltest::runProgram({ZQR_BINARY, "shell", "--data", data}, script);
  EXPECT_EQ(outcome.status, 1) << outcome.err;  // one predicate was rejected
  // The ids format prints positions counted from 0, so Ann and Cyd are 0 and 2 although their id
  // fields are 1 and 3. The lone 1 counts Bob for age < 18. With .limit 1 the csv holds Ann only;
  // a bare .limit lifts the limit, so the table has all three records, Bob's city left blank.
  EXPECT_EQ(outcome.out,
            "{\"id\":1,\"name\":\"Ann\",\"age\":34,\"city\":{\"name\":\"Oslo\"}}\n"
            "{\"id\":3,\"name\":\"Cyd\",\"age\":70,\"city\":{\"name\":\"Rome\"}}\n"
            "0\n2\n"
            "1\n"
            "id,city.name\n1,Oslo\n"
            "id  city.name\n--  ---------\n 1  Oslo\n 2\n 3  Rome\n"
            ">    [key: age > 18; index on age]\n  age (int64)\n  18\n"
            "id         int64\nname       string\nage        int64\ncity.name  string\n");
  // Characters are counted from 0: "age >" takes 0 to 4, so the missing operand is at 5, and the
  // caret stands after five blanks.
  EXPECT_EQ(outcome.err, "Query Processor: syntax error (at character 5)\nage >\n     ^\n");
}

TEST_F(Shell, MistakesAreReportedAndTheShellGoesOn) {
  struct Case {
    const char* line;
    const char* err;
  };
  const Case cases[] = {
      {".frobnicate", "zqr: unknown command \".frobnicate\" (.help lists the commands)\n"},
      {".format xml", "zqr: .format takes jsonl, ids, count, csv, tsv or table\n"},
      {".limit ten", "zqr: .limit takes a number of records\n"},
      {".stats maybe", "zqr: .stats takes on or off\n"},
      {".index", "zqr: .index takes an attribute PATH\n"},
      {".index nosuch", "zqr: cannot index nosuch: no attribute of that path holds values in "},
      {".fields id,nmae",
       "zqr: .fields: no attribute \"nmae\" holds values; did you mean \"name\"?\n"},
  };
  for (const Case& c : cases) {
    // The predicate after each mistake proves that the shell went on: id > 1 holds for Bob and
    // Cyd, so the count is 2.
    tooltest::Outcome outcome =
        tooltest::runProgram({ZQR_BINARY, "shell", "--data", data, "--format", "count"},
                             std::string(c.line) + "\nid > 1\n");
    // A mistaken command ends in status 2 even though a later predicate succeeds, whereas a
    // rejected predicate gives 1 in the script test above.
    EXPECT_EQ(outcome.status, 2) << c.line;
    // rfind at position 0 tests for a prefix, because some messages go on after the part given
    // here.
    EXPECT_EQ(outcome.err.rfind(c.err, 0), 0u) << c.line << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, "2\n") << c.line;
  }
  tooltest::Outcome help = tooltest::runProgram({ZQR_BINARY, "shell", "--data", data}, ".help\n");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find(".explain PRED"), std::string::npos) << help.out;
}

// A database that zqr load made serves the shell as the data does.
TEST_F(Shell, ADatabaseIsOpenedOnceForAllItsLines) {
  std::string database = dir.path() + "/people.zdb";
  tooltest::Outcome load = tooltest::runProgram({ZQR_BINARY, "load", database, data});
  ASSERT_EQ(load.status, 0) << load.err;
  tooltest::Outcome outcome = tooltest::runProgram(
      {ZQR_BINARY, "shell", "--db", database},
      ".format csv\n.fields name,city.name\nage > 18\n.format count\nage < 18\nnme == 1\n");
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_EQ(outcome.out, "name,city.name\nAnn,Oslo\nCyd,Rome\n1\n");
  EXPECT_NE(outcome.err.find("no attribute \"nme\"; did you mean \"name\"?\n"), std::string::npos)
      << outcome.err;
}

// Reads what the terminal shows until text appears or the program ends.
bool readUntil(int terminal, const std::string& text, std::string& shown) {
  char buffer[4096];
  while (shown.find(text) == std::string::npos) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) return false;
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// A shell running at a pseudo-terminal, and what it has shown.
struct TerminalSession {
  pid_t child = -1;
  int terminal = -1;
  std::string shown;  // what the terminal showed so far
};

// Starts the session, with LD_LIBRARY_PATH at libraries when given; true
// once the shell has prompted.
bool startAtTerminal(const std::string& data, const std::string& home, const char* libraries,
                     TerminalSession& session) {
  session.child = forkpty(&session.terminal, nullptr, nullptr, nullptr);
  if (session.child == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv("TERM", "dumb", 1);
    if (libraries != nullptr) setenv("LD_LIBRARY_PATH", libraries, 1);
    execl(ZQR_BINARY, ZQR_BINARY, "shell", "--data", data.c_str(), "--format", "count",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return session.child > 0 && readUntil(session.terminal, "zqr> ", session.shown);
}

// Types a predicate, then .quit; true when it was answered with 2 and the
// shell prompted again and ended with status 0.
bool answersAndQuits(TerminalSession& session) {
  const std::string line = "age >= 18\n";
  std::string& shown = session.shown;
  bool answered =
      write(session.terminal, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
      readUntil(session.terminal, "2\r\n", shown) &&
      readUntil(session.terminal, "zqr> ", shown.erase(0, shown.find("2\r\n")));
  bool quit = write(session.terminal, ".quit\n", 6) == 6;
  int status = 0;
  waitpid(session.child, &status, 0);
  close(session.terminal);
  return answered && quit && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Shell, AtATerminalItPromptsAndKeepsAHistory) {
  TerminalSession session;
  ASSERT_TRUE(startAtTerminal(data, dir.path(), nullptr, session)) << session.shown;
  EXPECT_NE(session.shown.find("3 records of"), std::string::npos) << session.shown;
  EXPECT_TRUE(answersAndQuits(session)) << session.shown;
  // The lines typed are kept for the next session (in libedit's own
  // encoding, which writes a blank as \040).
  tooltest::Outcome history = tooltest::runProgram({"/bin/cat", dir.path() + "/.zqr_history"});
  EXPECT_NE(history.out.find("age\\040>=\\04018"), std::string::npos) << history.out;
}

// libedit is loaded only when a shell first reads from a terminal; a library
// of its name that cannot serve leaves plain lines, with the prompt, and a
// note of why.
TEST_F(Shell, AtATerminalWithoutLineEditingItStillPromptsAndAnswers) {
  TerminalSession session;
  ASSERT_TRUE(startAtTerminal(data, dir.path(), ZQR_NO_LINE_EDITING_DIR, session)) << session.shown;
  const std::string& shown = session.shown;
  EXPECT_NE(shown.find("zqr shell: no line editing or history ("), std::string::npos) << shown;
  EXPECT_NE(shown.find("has no readline)"), std::string::npos) << shown;
  EXPECT_TRUE(answersAndQuits(session)) << session.shown;
  // Nor is a history kept without the library that keeps it.
  EXPECT_EQ(tooltest::runProgram({"/bin/ls", "-a", dir.path()}).out.find(".zqr_history"),
            std::string::npos);
}

}  // namespace
