/*
 * Drives the three kinds of report, log lines, assertion failures and signalled errors, and reads
 * them back from the lists they are kept in. A signalled error goes to the handler of the calling
 * thread's session, and the default handler stores it with that thread's innermost context. The
 * lists are shared by all threads while sessions and contexts are per thread, so the fixture
 * clears the lists and puts the test thread's session back after each test.
 */
#include "zkernel/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zkernel/limits.h"
#include "zkernel/threads.h"

namespace {

// Gives a reference into the calling thread's own session, so a handler set through it affects no
// other thread.
zcmSession& session() { return *static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent)); }

class ReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zk::clearReports();
    zzResetErrorContext();
  }
  void TearDown() override {
    // The tests share one thread, so a handler left here would take the errors of the next test
    // away from the default one.
    session() = zcmSession{nullptr, 0};
    zk::clearReports();
  }
};

TEST_F(ReportsTest, LogAndAssertionReportsAreKept) {
  zehAddToLog("zqrSetup", "Set zqrPlugin as the query library ", nullptr);
  // Null component and text still make an entry, which is why two lines are expected below.
  zehAddToLog(nullptr, nullptr, nullptr);
  zehAssertFailure("..\\qr\\zqrSetup", 42, "false");

  const auto lines = zk::logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].component, "zqrSetup");
  EXPECT_EQ(lines[0].text, "Set zqrPlugin as the query library ");
  EXPECT_EQ(lines[1].text, "");
  const auto asserts = zk::assertionReports();
  ASSERT_EQ(asserts.size(), 1u);
  EXPECT_EQ(asserts[0].file, "..\\qr\\zqrSetup");
  EXPECT_EQ(asserts[0].line, 42);
  EXPECT_EQ(asserts[0].expression, "false");

  zk::clearReports();
  EXPECT_TRUE(zk::logLines().empty());
  EXPECT_TRUE(zk::assertionReports().empty());
}

TEST_F(ReportsTest, DefaultHandlerCopiesMessageAndInnermostContext) {
  char buffer[32];
  std::strcpy(buffer, "first text");
  const zzError error{8010, buffer};
  {
    zzWithErrorContext outer("outer operation");
    zzWithErrorContext inner("inner operation");
    EXPECT_EQ(zzSignal(2, error, nullptr), 0);
  }
  // The report is read only after the buffer has changed, so it passes only if the handler copied
  // the text and did not keep the pointer.
  std::strcpy(buffer, "overwritten");
  // Signalled after both contexts have ended and with no message: both are recorded as empty
  // strings.
  zzSignal(1, zzError{7, nullptr}, nullptr);

  const auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].number, 8010);
  EXPECT_EQ(errors[0].message, "first text");
  EXPECT_EQ(errors[0].context, "inner operation");
  EXPECT_EQ(errors[1].message, "");
  EXPECT_EQ(errors[1].context, "");
}

int handledLevel = 0;
int handledNumber = 0;
void countingHandler(int level, const zzError& error) {
  handledLevel = level;
  handledNumber = error.number;
}

TEST_F(ReportsTest, SessionHandlerReplacesTheDefault) {
  session().errorHandler = countingHandler;
  zzSignal(3, zpieUpdateVArray, nullptr);
  EXPECT_EQ(handledLevel, 3);
  EXPECT_EQ(handledNumber, zpieUpdateVArray.number);

  // With the null handler in place this thread's error leaves no record, so the single entry found
  // later can only come from the other thread.
  session().errorHandler = zzNullErrorHandler;
  session().errorsSilenced = 1;
  zzSignal(2, zpieUpdateVArray, nullptr);
  EXPECT_TRUE(zk::signalledErrors().empty());

  // Another thread still reaches the recording handler.
  std::thread([] { zzSignal(2, zpieUpdateVArray, nullptr); }).join();
  const auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, zpieUpdateVArray.message);
}

TEST_F(ReportsTest, ContextsNestResetAndEndInAnyOrder) {
  EXPECT_EQ(zk::currentErrorContext(), "");
  {
    zzWithErrorContext outer("zzVArray(T)::resize()");
    {
      zzWithErrorContext inner("zzVArray(T)::operator[]");
      EXPECT_EQ(zk::currentErrorContext(), "zzVArray(T)::operator[]");
    }
    EXPECT_EQ(zk::currentErrorContext(), "zzVArray(T)::resize()");

    // Resets while outer is still alive. Its destructor runs later, after that of the newer
    // context, and must cope with having been dropped already.
    zzResetErrorContext();
    EXPECT_EQ(zk::currentErrorContext(), "");
    zzWithErrorContext after("after reset");
    EXPECT_EQ(zk::currentErrorContext(), "after reset");
  }
  EXPECT_EQ(zk::currentErrorContext(), "");

  auto first = std::make_unique<zzWithErrorContext>("first");
  auto second = std::make_unique<zzWithErrorContext>("second");
  // Ends the older context while the newer one is current. The current text must stay "second",
  // and ending that one must not bring back "first", which is gone.
  first.reset();
  EXPECT_EQ(zk::currentErrorContext(), "second");
  second.reset();
  EXPECT_EQ(zk::currentErrorContext(), "");
}

TEST_F(ReportsTest, ContextsBelongToTheirThread) {
  zzWithErrorContext here("here");
  std::string seenThere = "unset";
  // Joining at once makes the write to seenThere visible before it is read.
  std::thread([&] { seenThere = zk::currentErrorContext(); }).join();
  EXPECT_EQ(seenThere, "");
}

// Many threads report at once: nothing is lost or torn, and each signalled
// error carries its own thread's context.
TEST_F(ReportsTest, ConcurrentReportsAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string name = "thread " + std::to_string(t);
      zzWithErrorContext context(name.c_str());
      const zzError error{t, name.c_str()};
      // Each thread makes 500 reports of each kind, 4000 per list in all. The exact counts below
      // hold only while kReportListEntries is at least 4000, since older entries are dropped past
      // that limit.
      for (int i = 0; i < kEach; ++i) {
        zzSignal(2, error, nullptr);
        zehAddToLog("zqr", name.c_str(), nullptr);
        zehAssertFailure(name.c_str(), i, "x");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(zk::logLines().size(), size_t{kThreads * kEach});
  EXPECT_EQ(zk::assertionReports().size(), size_t{kThreads * kEach});
  const std::vector<zk::SignalledError> errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), size_t{kThreads * kEach});
  std::vector<int> perThread(kThreads, 0);
  for (const zk::SignalledError& e : errors) {
    // The number is the index of the signalling thread and is used to index perThread, so its
    // range is asserted first. It also lets the expected message and context be rebuilt, which
    // exposes an entry mixed from two threads.
    ASSERT_GE(e.number, 0);
    ASSERT_LT(e.number, kThreads);
    const std::string name = "thread " + std::to_string(e.number);
    EXPECT_EQ(e.message, name);
    EXPECT_EQ(e.context, name);
    ++perThread[static_cast<size_t>(e.number)];
  }
  EXPECT_EQ(perThread, std::vector<int>(kThreads, kEach));
}

// A process that keeps reporting keeps only the newest reports, in order.
TEST_F(ReportsTest, OnlyTheNewestReportsAreKept) {
  constexpr int kKept = static_cast<int>(zk::kReportListEntries);
  // Writes "0" up to kKept + 2, three more than fit, so "0", "1" and "2" drop out and "3" becomes
  // the oldest.
  for (int i = 0; i < kKept + 3; ++i) zehAddToLog("zqr", std::to_string(i).c_str(), nullptr);
  const std::vector<zk::LogLine> lines = zk::logLines();
  ASSERT_EQ(lines.size(), size_t{kKept});
  EXPECT_EQ(lines.front().text, "3");
  EXPECT_EQ(lines.back().text, std::to_string(kKept + 2));
}

}  // namespace
