/*
 * Parses a predicate with a temporary error handler in the thread's session and throws the first
 * message it reports.
 */
#include "predicatecheck.h"

#include "errors.h"
#include "qr/zqrSetup.h"
#include "zkernel/threads.h"

namespace zqrpy {
namespace {

// The handler is a plain function without a context argument, so it passes its result through
// these variables.
thread_local bool caught = false;
thread_local std::string firstMessage;

void catchFirst(int, const zzError& error) {
  if (caught) return;
  caught = true;
  firstMessage = error.message != nullptr ? error.message : "";
}

// Puts catchFirst in the thread's session for as long as it lives.
class CatchingErrors {
 public:
  CatchingErrors()
      : session_(static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))),
        saved_(session_->errorHandler) {
    // Left over from this thread's previous check otherwise.
    caught = false;
    firstMessage.clear();
    session_->errorHandler = catchFirst;
  }
  ~CatchingErrors() { session_->errorHandler = saved_; }
  CatchingErrors(const CatchingErrors&) = delete;
  CatchingErrors& operator=(const CatchingErrors&) = delete;

 private:
  zcmSession* session_;
  zzErrorHandler saved_;
};

}  // namespace

void checkPredicate(uint32_t typeNumber, const std::string& predicate) {
  // setup() takes a C string and would see only the part before the NUL.
  if (predicate.find('\0') != std::string::npos)
    throw PredicateFailure("the predicate holds a NUL byte", predicate);
  std::string message;
  {
    CatchingErrors catching;
    // Declared after catching, so the query is destroyed while the handler is still in place.
    zqrQueryForQR query;
    if (query.setup(predicate.c_str(), typeNumber, nullptr) == 1) return;
    message = caught ? firstMessage : "Query Processor: the predicate was rejected";
  }
  throw PredicateFailure(message, predicate);
}

}  // namespace zqrpy
