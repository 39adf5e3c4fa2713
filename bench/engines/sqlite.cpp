// SQLite in memory: the rows in one table, and a prepared
// `SELECT count(*) FROM t WHERE ...` stepped once per run.
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

#include "engine.h"
#include "options.h"
#include "timing.h"

namespace bench {
namespace {

// Owns one in-memory database for its whole life: the constructor makes the empty table, begin()
// fills it, and count(), parse() and addIndex() work on that connection. begin() must run once
// only, as a second call would insert the rows again and double the counts.
class Sqlite final : public Engine {
 public:
  explicit Sqlite(const Workload& workload) : workload_(workload) {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite: cannot open");
    execute("CREATE TABLE t(age INTEGER, price INTEGER, tax INTEGER, name TEXT, score REAL)");
  }
  // sqlite3_close refuses to close while a statement is still open, so whoever calls prepare()
  // must finalize what it returns.
  ~Sqlite() override { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  std::string name() const override { return "sqlite"; }
  bool supports(const Predicate& p) const override { return !p.sqlite.empty(); }
  // Filled here rather than when made, so that a skipped engine costs nothing.
  void begin(const std::vector<Predicate>&) override { insertRows(); }

  std::optional<Count> count(const Predicate& predicate, unsigned) override {
    sqlite3_stmt* statement = prepare(predicate.sqlite);
    if (statement == nullptr) return std::nullopt;
    Count count;
    // Preparing stays outside the timed part, so the figure covers execution alone; parse()
    // measures the preparing.
    count.seconds = bestOf(workload_.options.runs, [&] {
      if (sqlite3_step(statement) == SQLITE_ROW)
        count.rows = static_cast<uint64_t>(sqlite3_column_int64(statement, 0));
      // Without the reset the next run would not start the query from the beginning.
      sqlite3_reset(statement);
    });
    sqlite3_finalize(statement);
    return count;
  }

  std::optional<double> parse(const Predicate& predicate, unsigned repetitions) override {
    bool prepared = true;
    const double seconds = bestOf(workload_.options.runs, [&] {
      for (unsigned i = 0; i < repetitions; ++i) {
        sqlite3_stmt* statement = prepare(predicate.sqlite);
        prepared = prepared && statement != nullptr;
        // Finalizing null does nothing, so a failed prepare needs no branch here. The time covers
        // the whole prepare and finalize, including SQLite's planning, not just the reading of the
        // text.
        sqlite3_finalize(statement);
      }
    });
    if (!prepared) return std::nullopt;
    return seconds / repetitions;
  }

  bool addIndex(const std::string& path) override {
    // The path goes into the SQL as it stands, so it must be a column name: "age" makes the index
    // t_age on t(age). Asking twice for the same path throws, because the index name is taken.
    execute(("CREATE INDEX t_" + path + " ON t(" + path + ")").c_str());
    return true;
  }

 private:
  // The statement of one predicate, or null (with the message on standard
  // error).
  sqlite3_stmt* prepare(const std::string& where) {
    const std::string sql = "SELECT count(*) FROM t WHERE " + where;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), sqlite3_errmsg(db_));
      return nullptr;
    }
    return statement;
  }

  void execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }

  void insertRows() {
    // One transaction around all rows spares SQLite a commit for each insert.
    execute("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    const Rows& rows = workload_.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Parameters count from 1 and follow the column order of CREATE TABLE.
      sqlite3_bind_int64(insert, 1, rows.age[i]);
      sqlite3_bind_int64(insert, 2, rows.price[i]);
      sqlite3_bind_int64(insert, 3, rows.tax[i]);
      // SQLITE_STATIC makes SQLite use the text in place without copying it, which works because
      // the rows stay unchanged while the statement runs. The -1 lets it read up to the
      // terminator.
      sqlite3_bind_text(insert, 4, rows.name[i].data(), -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 5, rows.score[i]);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite: insert failed");
      // A statement must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    execute("COMMIT");
  }

  const Workload& workload_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Engine> makeSqlite(const Workload& workload) {
  return std::make_unique<Sqlite>(workload);
}

}  // namespace bench
