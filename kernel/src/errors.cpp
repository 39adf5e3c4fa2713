// The kernel's reports: log, assertion failures, signalled errors, error contexts.
#include "zkernel/errors.h"

#include <deque>
#include <mutex>

#include "zkernel/limits.h"
#include "zkernel/threads.h"

const zzError zpieUpdateVArray{4101, "array storage could not be prepared for update"};

// The innermost context of the calling thread; the guards link to the outer ones.
struct zzErrorContextChain {
  static thread_local zzWithErrorContext* innermost;

  static const char* name(const zzWithErrorContext& context) { return context.operation_; }

  static void push(zzWithErrorContext& context) {
    context.outer_ = innermost;
    innermost = &context;
  }

  // Unlinks the context wherever it is, and does nothing when a reset has
  // already dropped it, so that guards ending out of order leave no dangling link.
  static void remove(const zzWithErrorContext& context) {
    for (zzWithErrorContext** link = &innermost; *link != nullptr; link = &(*link)->outer_) {
      if (*link == &context) {
        *link = context.outer_;
        return;
      }
    }
  }
};

thread_local zzWithErrorContext* zzErrorContextChain::innermost = nullptr;

zzWithErrorContext::zzWithErrorContext(const char* operation)
    : operation_(operation != nullptr ? operation : ""), outer_(nullptr) {
  zzErrorContextChain::push(*this);
}

zzWithErrorContext::~zzWithErrorContext() { zzErrorContextChain::remove(*this); }

void zzResetErrorContext() { zzErrorContextChain::innermost = nullptr; }

namespace {

std::string textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Everything reported to the kernel, kept for tests and tools to read back.
// Each list keeps only its newest entries, so a long-running process that
// keeps reporting does not grow without bound.
class ReportStore {
 public:
  void add(zk::LogLine line) { append(logLines_, std::move(line)); }
  void add(zk::AssertionReport report) { append(assertions_, std::move(report)); }
  void add(zk::SignalledError error) { append(errors_, std::move(error)); }

  std::vector<zk::LogLine> logLines() { return copy(logLines_); }
  std::vector<zk::AssertionReport> assertions() { return copy(assertions_); }
  std::vector<zk::SignalledError> errors() { return copy(errors_); }

  void clear() {
    std::lock_guard lock(mutex_);
    logLines_.clear();
    assertions_.clear();
    errors_.clear();
  }

 private:
  template <class T>
  void append(std::deque<T>& list, T entry) {
    std::lock_guard lock(mutex_);
    if (list.size() == zk::kReportListEntries) list.pop_front();
    list.push_back(std::move(entry));
  }

  template <class T>
  std::vector<T> copy(const std::deque<T>& list) {
    std::lock_guard lock(mutex_);
    return {list.begin(), list.end()};
  }

  std::mutex mutex_;
  std::deque<zk::LogLine> logLines_;
  std::deque<zk::AssertionReport> assertions_;
  std::deque<zk::SignalledError> errors_;
};

ReportStore& reports() {
  static ReportStore instance;
  return instance;
}

void recordingErrorHandler(int level, const zzError& error) {
  reports().add(zk::SignalledError{level, error.number, textOrEmpty(error.message),
                                   zk::currentErrorContext()});
}

}  // namespace

void zehAddToLog(const char* component, const char* text, const void*) {
  reports().add(zk::LogLine{textOrEmpty(component), textOrEmpty(text)});
}

void zehAssertFailure(const char* file, int line, const char* expression) {
  reports().add(zk::AssertionReport{textOrEmpty(file), line, textOrEmpty(expression)});
}

int zzSignal(int level, const zzError& error, const void*) {
  auto* session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
  zzErrorHandler handler =
      session->errorHandler != nullptr ? session->errorHandler : recordingErrorHandler;
  handler(level, error);
  return 0;
}

namespace zk {

std::vector<LogLine> logLines() { return reports().logLines(); }
std::vector<AssertionReport> assertionReports() { return reports().assertions(); }
std::vector<SignalledError> signalledErrors() { return reports().errors(); }
void clearReports() { reports().clear(); }

std::string currentErrorContext() {
  const zzWithErrorContext* context = zzErrorContextChain::innermost;
  return context != nullptr ? zzErrorContextChain::name(*context) : "";
}

}  // namespace zk
