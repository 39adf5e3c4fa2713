/*
 * Opens a session on the data, renders its schema as text and writes that to the session's results
 * stream.
 */
#include "schemacommand.h"

#include <cstdio>
#include <memory>

#include "dataload.h"
#include "diversion.h"
#include "session.h"

namespace zqrtool {

int runSchema(const Options& options) {
  StdoutDiversion diversion;
  std::unique_ptr<Session> session = Session::open(options, diversion);
  if (session == nullptr) return usageOrDataError;
  std::string text = schemaText(session->data());
  bool written = std::fputs(text.c_str(), session->results()) >= 0;
  // fputs may only fill the buffer, so a write error can first show in fflush.
  if (std::fflush(session->results()) != 0 || !written) {
    complain("cannot write the schema");
    return usageOrDataError;
  }
  return accepted;
}

}  // namespace zqrtool
