// A load that cannot write its database file to the end (the disk is full,
// or the file may grow no further) says so in plain words, exits with 2 and
// leaves the database as it was.  The file size limit stands in for a full
// disk, since it needs no root: with SIGXFSZ ignored, a write past it is cut
// short as a write onto a full disk is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "scratchdir.h"

using tooltest::Outcome;

namespace {

std::string records(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"note\":\"note " + std::to_string(i) +
            " of a few words\"}\n";
  return text;
}

class FullDisk : public ::testing::Test {
 protected:
  Outcome zqr(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{ZQR_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tooltest::runProgram(command);
  }
  // The whole database as a reader sees it.
  std::string everything() {
    Outcome o = zqr({"query", "--db", db, "--format", "csv", "id >= 0"});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  // zqr info without its first line: the file's size may differ, since the
  // pages a failed write left past the end are taken by the next one.
  std::string description() {
    Outcome o = zqr({"info", db});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out.substr(o.out.find('\n') + 1);
  }

  tooltest::ScratchDir dir;
  std::string db = dir.path() + "/d.zdb";
};

TEST_F(FullDisk, ALoadThatCannotGrowTheFileSaysSoAndLeavesTheDatabaseAsBefore) {
  ASSERT_EQ(zqr({"load", db, dir.write("base.jsonl", records(0, 1000)), "--index", "id"}).status,
            0);
  const std::string before = everything();
  const std::string described = description();
  dir.write("more.jsonl", records(1000, 100000));
  // 512 KiB: room for the lock file and the first load, not for this one.
  Outcome full = tooltest::runProgram(
      {"/bin/bash", "-c",
       "ulimit -f 512; trap '' XFSZ; exec \"$0\" load d.zdb more.jsonl --index note", ZQR_BINARY},
      "", dir.path());
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.err.find("d.zdb: cannot write the database: the database file reached the "
                          "largest size this process may write (ulimit -f); the database is "
                          "unchanged"),
            std::string::npos)
      << full.err;
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(description(), described) << "no index on note";

  // With room again, the same load goes in whole.
  Outcome again = zqr({"load", db, dir.path() + "/more.jsonl"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(zqr({"query", "--db", db, "--format", "count", "id >= 0"}).out, "100000\n");
}

}  // namespace
