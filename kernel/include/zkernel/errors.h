// The kernel's reports: log, assertion failures, signalled errors, error contexts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkernel/export.h"

// An error record the kernel can signal.
struct zzError {
  int number;
  const char* message;
};

extern "C" {
ZK_EXPORT void zehAddToLog(const char* component, const char* text, const void* reserved);
ZK_EXPORT void zehAssertFailure(const char* file, int line, const char* expression);
// Hands the error to the calling thread's handler and returns 0.
ZK_EXPORT int zzSignal(int level, const zzError& error, const void* object);
ZK_EXPORT void zzResetErrorContext();
}

// Signalled when an array's storage cannot be prepared for change.
ZK_EXPORT extern const zzError zpieUpdateVArray;

// Names the operation under way while it lives; nests.
class ZK_EXPORT zzWithErrorContext {
 public:
  explicit zzWithErrorContext(const char* operation);
  ~zzWithErrorContext();
  zzWithErrorContext(const zzWithErrorContext&) = delete;
  zzWithErrorContext& operator=(const zzWithErrorContext&) = delete;

 private:
  friend struct zzErrorContextChain;
  // The thread's contexts form a chain through the living guards, so naming
  // an operation never allocates.
  const char* operation_;
  zzWithErrorContext* outer_;
};

// What the kernel's default handler and log have received, for tests and tools.
namespace zk {

struct LogLine {
  std::string component;
  std::string text;
};
struct AssertionReport {
  std::string file;
  int line;
  std::string expression;
};
struct SignalledError {
  int level;
  int number;
  std::string message;
  std::string context;  // innermost error context at the time, "" if none
};

ZK_EXPORT std::vector<LogLine> logLines();
ZK_EXPORT std::vector<AssertionReport> assertionReports();
ZK_EXPORT std::vector<SignalledError> signalledErrors();
ZK_EXPORT void clearReports();
// The innermost error context of the calling thread, "" if none.
ZK_EXPORT std::string currentErrorContext();

}  // namespace zk
