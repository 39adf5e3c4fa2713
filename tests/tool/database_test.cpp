// Database files end to end through the zqr program: load (create, append,
// refuse what does not fit), query/explain/check/shell with --db, index,
// info; bad files; a load killed at random moments; a reader during a load;
// two loads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../common/chunkbytes.h"
#include "process.h"
#include "scratchdir.h"

using tooltest::Outcome;

namespace {

std::string records(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i % 97) +
            "\",\"score\":" + std::to_string(i % 10) + ".5,\"tags\":[\"a\",\"b" +
            std::to_string(i % 3) + "\"],\"ok\":" + (i % 2 ? "true" : "false") + "}\n";
  return text;
}

std::string fileBytes(const std::string& file) {
  std::string bytes;
  if (FILE* in = std::fopen(file.c_str(), "rb")) {
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

class Database : public ::testing::Test {
 protected:
  Outcome zqr(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> command{ZQR_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tooltest::runProgram(command, input);
  }
  Outcome shell(const std::string& command) {
    return tooltest::runProgram({"/bin/bash", "-c", command}, "", dir.path());
  }
  std::string count(const std::string& db, const std::string& predicate = "id >= 0") {
    Outcome o = zqr({"query", "--db", db, "--format", "count", predicate});
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  tooltest::ScratchDir dir;
  const std::string zqrPath = ZQR_BINARY;
};

TEST_F(Database, QueriesOverADatabaseAnswerAsOverTheFile) {
  std::string data = dir.write("people.jsonl", records(0, 500));
  std::string db = dir.path() + "/people.zdb";
  Outcome load = zqr({"load", db, data, "--index", "id"});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.out, db + ": 500 records loaded, 500 in all\n");
  for (const char* predicate :
       {"id >= 490", "name == \"n5\" && id > 100", "score > 8 || tags[1] == \"b2\"",
        "name =~ \"n1.*\"", "id < 3 && score < 1"})
    for (const char* format : {"ids", "count", "csv"}) {
      Outcome fromFile = zqr({"query", "--data", data, "--format", format, predicate});
      Outcome fromDb = zqr({"query", "--db", db, "--format", format, predicate});
      EXPECT_EQ(fromDb.status, 0) << fromDb.err;
      EXPECT_EQ(fromDb.out, fromFile.out) << predicate << " " << format;
    }
  // Whole records come back as their attributes.
  EXPECT_EQ(zqr({"query", "--db", db, "id == 4"}).out,
            "{\"id\":4,\"name\":\"n4\",\"score\":4.5,\"tags[0]\":\"a\",\"tags[1]\":\"b1\",\"ok\":"
            "false}\n");
  Outcome explain = zqr({"explain", "--db", db, "id >= 490"});
  EXPECT_NE(explain.out.find("served by the index on id"), std::string::npos) << explain.out;
  Outcome stats = zqr({"query", "--db", db, "--stats", "--format", "count", "id >= 490"});
  EXPECT_NE(stats.err.find("candidates 10"), std::string::npos) << stats.err;
  EXPECT_EQ(zqr({"check", "--db", db, "nosuch > 1"}).status, 1);

  ASSERT_EQ(zqr({"index", db, "name"}).status, 0);
  Outcome info = zqr({"info", db});
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* line :
       {"500 objects", "  id: int64\n", "  name: string\n", "  tags: string\n", "  ok: bool\n",
        "indexes: id name\n", "checksums: 1 of 1 chunks checked, all intact\n"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
  EXPECT_EQ(zqr({"index", db, "nosuch"}).status, 2);
}

// Loads of several full chunks, parsed on one thread or several and as a
// new database or an append, keep every record's values: the chunks go into
// the file while the load goes on.
TEST_F(Database, LoadsOfManyChunksKeepEveryValue) {
  const int rows = 3 * 4096 + 100;
  std::string data = dir.write("many.jsonl", records(0, rows));
  std::string part = dir.write("part.jsonl", records(0, 1000));
  std::string rest = dir.write("rest.jsonl", records(1000, rows));
  Outcome fromFile = zqr({"query", "--data", data, "--format", "csv", "id >= 0"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    std::string whole = dir.path() + "/whole" + threads + ".zdb";
    std::string appended = dir.path() + "/appended" + threads + ".zdb";
    ASSERT_EQ(zqr({"load", whole, data, "--threads", threads}).status, 0);
    ASSERT_EQ(zqr({"load", appended, part, "--threads", threads}).status, 0);
    ASSERT_EQ(zqr({"load", appended, rest, "--threads", threads}).status, 0);
    for (const std::string& db : {whole, appended}) {
      Outcome fromDb = zqr({"query", "--db", db, "--format", "csv", "id >= 0"});
      EXPECT_EQ(fromDb.status, 0) << fromDb.err;
      EXPECT_TRUE(fromDb.out == fromFile.out) << db << ": the records differ from the file's";
      EXPECT_EQ(zqr({"info", db}).status, 0) << db;
    }
  }
}

// On threads, a load into a new file under a schema writes each thread's
// records as it reads them, into a class the declarations made; records
// beyond the declarations are loaded again as usual.  Either way the file,
// the answers and what the load says are those of a load on one thread.
TEST_F(Database, ALoadOnThreadsUnderASchemaEndsAsOneOnOneThread) {
  const int rows = 3 * 4096 + 100;
  auto flat = [](int i) {
    return "{\"id\":" + std::to_string(i) + ",\"name\":\"n" + std::to_string(i % 97) +
           "\",\"score\":" + std::to_string(i % 10) + ".5,\"ok\":" + (i % 2 ? "true" : "false") +
           "}";
  };
  struct Case {
    const char* what;
    int at;              // the record that differs, -1 for none
    const char* record;  // its text there
    const char* schema;
  };
  const std::string every =
      R"({"id": "int64", "name": "string", "score": "float64", "ok": "bool"})";
  const std::string more =
      R"({"id": "int64", "name": "string", "score": "float64", "ok": "bool", "rank": "int32"})";
  const Case cases[] = {
      {"the schema declares every attribute", -1, "", every.c_str()},
      {"a late record holds an attribute the schema does not declare", rows - 50,
       R"({"id":1,"name":"x","score":1.5,"ok":true,"extra":{"a":[1,2]}})", every.c_str()},
      {"an early record does", 10, R"({"id":1,"name":"x","score":1.5,"ok":true,"extra":2})",
       every.c_str()},
      {"a late record's value fits no declared type", rows - 50,
       R"({"id":"one","name":"x","score":1.5,"ok":true})", every.c_str()},
      {"a late record is malformed", rows - 50, R"({"id":1,"name":)", every.c_str()},
      {"the schema declares what no record holds", -1, "", more.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (int i = 0; i < rows; ++i) text += (i == c.at ? std::string(c.record) : flat(i)) + "\n";
    const std::string data = dir.write("records.jsonl", text);
    const std::string schema = dir.write("schema.json", c.schema);
    std::vector<Outcome> loads, answers, infos;
    for (const char* threads : {"1", "4"}) {
      const std::string db = dir.path() + "/t" + threads + ".zdb";
      std::remove(db.c_str());
      loads.push_back(zqr({"load", db, data, "--schema", schema, "--threads", threads}));
      std::string& out = loads.back().out;
      if (out.rfind(db, 0) == 0) out.replace(0, db.size(), "DB");
      answers.push_back(zqr({"query", "--db", db, "--format", "csv", "id >= 0"}));
      infos.push_back(zqr({"info", db}));
      std::string& info = infos.back().out;
      info.erase(0, info.find('\n'));  // the first line names the file and its size
    }
    EXPECT_EQ(loads[1].status, loads[0].status);
    EXPECT_EQ(loads[1].out, loads[0].out);
    EXPECT_EQ(loads[1].err, loads[0].err);
    EXPECT_EQ(answers[1].status, answers[0].status);
    EXPECT_TRUE(answers[1].out == answers[0].out) << "the records differ";
    EXPECT_EQ(infos[1].out, infos[0].out);
  }
}

TEST_F(Database, LoadsAppendAndRefuseWhatDoesNotFitTheSchema) {
  std::string db = dir.path() + "/d.zdb";
  ASSERT_EQ(zqr({"load", db, dir.write("a.jsonl", records(0, 10)), "--index", "id"}).status, 0);
  Outcome more = zqr({"load", db, dir.write("b.jsonl", records(10, 25))});
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(more.out, db + ": 15 records loaded, 25 in all\n");
  EXPECT_EQ(count(db), "25\n");
  EXPECT_EQ(count(db, "id >= 20"), "5\n") << "the index follows the appended records";

  std::string before = fileBytes(db);
  struct Case {
    std::string text, message;
  };
  const Case refused[] = {
      {records(30, 32) + "{\"id\":40,\"colour\":\"red\"}\n",
       "c.jsonl:3: attribute colour is not in the database's schema"},
      {"{\"id\":\"forty\"}\n", "c.jsonl:1"},
      {records(30, 31) + "{\"id\":41,\"tags\":[\"a\",\"b\",\"c\"]}\n",
       "c.jsonl:2: attribute tags[2]"},
  };
  for (const Case& c : refused) {
    Outcome o = zqr({"load", db, dir.write("c.jsonl", c.text)});
    EXPECT_EQ(o.status, 2) << c.text;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(fileBytes(db), before) << "the database is unchanged";
  }
  EXPECT_EQ(count(db), "25\n");
}

TEST_F(Database, BadFilesAreRefusedAndLeftAlone) {
  std::string db = dir.path() + "/good.zdb";
  ASSERT_EQ(zqr({"load", db, dir.write("a.jsonl", records(0, 2000))}).status, 0);
  std::string good = fileBytes(db);
  std::string truncated = dir.write("truncated.zdb", good.substr(0, good.size() / 2));
  std::string damaged = good;
  for (size_t i = 0; i < 64; ++i) damaged[i] = static_cast<char>(0x5A);
  struct Case {
    std::string file, message;
  };
  const Case cases[] = {
      {dir.path() + "/missing.zdb", "no such database"},
      {dir.write("empty.zdb", ""), "not a zqr database"},
      {dir.write("text.zdb", records(0, 3)), "not a zqr database (not an LMDB file)"},
      {truncated, "truncated"},
      {dir.write("damaged.zdb", damaged), "not a zqr database"},
  };
  for (const Case& c : cases) {
    std::string contents = fileBytes(c.file);
    for (std::vector<std::string> command :
         {std::vector<std::string>{"query", "--db", c.file, "id > 1"},
          {"info", c.file},
          {"index", c.file, "id"}}) {
      Outcome o = zqr(command);
      EXPECT_EQ(o.status, 2) << c.file;
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    EXPECT_EQ(fileBytes(c.file), contents) << "nothing written to " << c.file;
  }

  // A changed value byte (the first value cell's, found from the header's
  // sizes) breaks no structure: a query reads it, info and every writer
  // find it through the chunk's checksum.
  std::string changed = good;
  testsupport::changeFirstValueByteOfEachChunk(changed);
  std::string file = dir.write("changed.zdb", changed);
  EXPECT_EQ(zqr({"query", "--db", file, "--format", "count", "id >= 0"}).out, "2000\n");
  for (std::vector<std::string> command : {std::vector<std::string>{"info", file},
                                           {"index", file, "id"},
                                           {"load", file, dir.path() + "/a.jsonl"}}) {
    Outcome o = zqr(command);
    EXPECT_EQ(o.status, 2) << command[0];
    EXPECT_NE(o.err.find("holds values that do not match their checksum"), std::string::npos)
        << o.err;
  }
  EXPECT_EQ(fileBytes(file), changed) << "nothing written";
}

// A load killed at any moment leaves the database as it was before it, and
// a load that finishes adds all of its records.
TEST_F(Database, ALoadKilledAtAnyMomentLeavesTheDatabaseAsBefore) {
  std::string db = dir.path() + "/d.zdb";
  ASSERT_EQ(zqr({"load", db, dir.write("base.jsonl", records(0, 1000)), "--index", "id"}).status,
            0);
  dir.write("more.jsonl", records(1000, 60000));
  std::mt19937 random(7);
  std::uniform_int_distribution<int> microseconds(0, 400000);
  long expected = 1000;
  int finished = 0;
  for (int round = 0; round < 25; ++round) {
    double delay = microseconds(random) / 1e6;
    // --foreground: timeout kills the load alone and waits until it is gone.
    // Without it, timeout kills its whole process group, itself included, and
    // returns while the load is still dying: a reader that starts then sees
    // the snapshot before a commit the load made but had not yet announced.
    shell("timeout --foreground -s KILL " + std::to_string(delay) + " " + zqrPath +
          " load d.zdb more.jsonl >/dev/null 2>&1");
    // Killed before its commit, the load left nothing; after it (on its way
    // out), all of its records, and every later reader sees the same.
    std::string now = count(db);
    ASSERT_EQ(count(db, "id >= 0 && id < 1000000"), now) << "round " << round;
    if (now == std::to_string(expected + 59000) + "\n") {
      expected += 59000;
      ++finished;
    }
    ASSERT_EQ(now, std::to_string(expected) + "\n")
        << "round " << round << " after " << delay << " s";
  }
  EXPECT_EQ(count(db, "id >= 999 && id < 1001"), std::to_string(1 + finished) + "\n");
}

// What a load commits before its last transaction is a stage that nothing
// reads: a load killed once the file has grown by a stage leaves the same
// answers, info and schema as before it (the file's size aside), and the
// next writer removes the stage, so that the file does not grow with every
// killed load.  A first load killed so leaves no database.
TEST_F(Database, AStageLeftByAKilledLoadIsNeverReadAndTheNextWriterRemovesIt) {
  dir.write("more.jsonl", records(1000, 200000));
  // Runs a load and kills it once the file has grown past `past` bytes;
  // true when the kill came before the load finished.
  const auto killOnceGrown = [&](const std::string& db, uint64_t past,
                                 const std::string& options = "") {
    Outcome o =
        shell(zqrPath + " load " + db + " more.jsonl" + options + " >/dev/null 2>&1 & load=$!; " +
              "while kill -0 $load 2>/dev/null && [ \"$(stat -c %s " + db +
              " 2>/dev/null || echo 0)\" -le " + std::to_string(past) +
              " ]; do :; done; kill -KILL $load 2>/dev/null && echo killed; wait $load");
    return o.out == "killed\n";
  };
  const auto sizeOf = [&](const std::string& db) {
    return fileBytes(dir.path() + "/" + db).size();
  };
  const auto withoutSize = [](std::string info) {
    const size_t at = info.find(" bytes)");
    const size_t from = info.rfind(", ", at);
    return at == std::string::npos ? info : info.erase(from, at - from);
  };

  // A first load: nothing is published until it finishes, and the next
  // load into the file it left holds only its own records.  On several
  // threads its writers stage their chunks as well.
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const std::string name = std::string("first") + threads + ".zdb";
    const std::string path = dir.path() + "/" + name;
    ASSERT_TRUE(killOnceGrown(name, 1 << 20, std::string(" --threads ") + threads))
        << "the load finished before the kill";
    Outcome first = zqr({"info", path});
    EXPECT_EQ(first.status, 2);
    EXPECT_NE(first.err.find("not a zqr database"), std::string::npos) << first.err;
    ASSERT_EQ(zqr({"load", path, dir.path() + "/more.jsonl", "--threads", threads}).status, 0);
    EXPECT_EQ(count(path), "199000\n");
  }
  const uint64_t oneLoad = sizeOf("first1.zdb");

  // Appends onto a database.
  std::string db = dir.path() + "/d.zdb";
  ASSERT_EQ(zqr({"load", db, dir.write("base.jsonl", records(0, 1000)), "--index", "id"}).status,
            0);
  const std::string info = withoutSize(zqr({"info", db}).out);
  const std::string schema = zqr({"schema", "--db", db}).out;
  const uint64_t base = sizeOf("d.zdb");
  int killed = 0;
  for (int round = 0; round < 8 && killed < 5; ++round) {
    killOnceGrown("d.zdb", sizeOf("d.zdb"));
    // The file also grows at the last commit: a kill after it finds the
    // load landed, and the rounds end there.
    if (count(db) != "1000\n") break;
    ++killed;
    EXPECT_EQ(count(db, "id >= 999"), "1\n");
    EXPECT_EQ(withoutSize(zqr({"info", db}).out), info) << "round " << round;
    EXPECT_EQ(zqr({"schema", "--db", db}).out, schema);
  }
  ASSERT_GT(killed, 0) << "every load finished before its kill";
  // At most the stage of the last killed load and the one it could not
  // reuse yet (its own snapshot kept the stage it removed).
  EXPECT_LT(sizeOf("d.zdb"), base + 3 * oneLoad) << killed << " killed loads";
  const long landed = std::stol(count(db)) / 199000;
  ASSERT_EQ(zqr({"load", db, dir.path() + "/more.jsonl"}).status, 0);
  const std::string all = std::to_string(1000 + 199000 * (landed + 1));
  EXPECT_EQ(count(db), all + "\n");
  EXPECT_EQ(count(db, "id >= 999 && id <= 1000"), std::to_string(2 + landed) + "\n");
  Outcome after = zqr({"info", db});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find(all + " objects"), std::string::npos) << after.out;

  // Two first loads at once: the second waits for the first's last commit,
  // not only for each of its stages, and appends onto it.
  Outcome both = shell(zqrPath + " load twice.zdb more.jsonl >/dev/null & " + zqrPath +
                       " load twice.zdb more.jsonl >/dev/null; wait");
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(count(dir.path() + "/twice.zdb"), "398000\n");
}

// A reader keeps the snapshot it opened while loads commit, and two loads
// at once both land, one after the other.
TEST_F(Database, ReadersSeeOneSnapshotAndWritersTakeTurns) {
  std::string db = dir.path() + "/d.zdb";
  ASSERT_EQ(zqr({"load", db, dir.write("base.jsonl", records(0, 100))}).status, 0);
  dir.write("more.jsonl", records(100, 20000));
  // The loads rewrite the reader's last chunk: its second answer reads the
  // values of its own snapshot's chunk.
  Outcome o = shell("{ echo '.format count'; echo 'id >= 0'; sleep 1.5; echo 'id >= 60'; } | " +
                    zqrPath + " shell --db d.zdb > reader.out 2>&1 & sleep 0.5; " + zqrPath +
                    " load d.zdb more.jsonl > /dev/null & " + zqrPath +
                    " load d.zdb more.jsonl > /dev/null; wait; cat reader.out");
  EXPECT_EQ(o.out, "100\n40\n") << o.err;
  EXPECT_EQ(count(db), std::to_string(100 + 2 * 19900) + "\n");
}

// The stored schema comes back in the --schema file's form, renamed names
// and declared types included, and serves as one for the same data.
TEST_F(Database, SchemaOfADatabaseIsTheSchemaOfItsData) {
  std::string data =
      dir.write("r.jsonl",
                "{\"first name\":\"a\",\"addr\":{\"city\":\"x\",\"zip\":5},\"n\":1,\"ok\":true}\n");
  std::string schema = dir.write("r.schema.json",
                                 "{\"first_name\": {\"type\": \"string\", "
                                 "\"name\": \"first name\"}, \"addr.city\": "
                                 "\"string\", \"addr.zip\": \"float64\", \"n\": "
                                 "\"float64\", \"ok\": \"bool\"}");
  std::string db = dir.path() + "/r.zdb";
  ASSERT_EQ(zqr({"load", db, data, "--schema", schema}).status, 0);
  Outcome fromDb = zqr({"schema", "--db", db});
  ASSERT_EQ(fromDb.status, 0) << fromDb.err;
  EXPECT_EQ(fromDb.out, zqr({"schema", "--data", data, "--schema", schema}).out);
  EXPECT_NE(fromDb.out.find("\"addr.zip\": \"float64\""), std::string::npos) << fromDb.out;
  std::string again = dir.write("again.schema.json", fromDb.out);
  EXPECT_EQ(
      zqr({"query", "--data", data, "--schema", again, "--format", "count", "addr.zip > 4.5"}).out,
      "1\n");
  Outcome missing = zqr({"schema", "--db", dir.path() + "/none.zdb"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such database"), std::string::npos) << missing.err;
}

}  // namespace
