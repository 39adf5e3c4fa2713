/*
 * Sends each complaint to the innermost collector living on the calling thread, or to standard
 * error without one. Collectors form a stack through outer_, so they must end in reverse order.
 */
#include "options.h"

#include <cstdio>

namespace zqrtool {

namespace {
thread_local ComplaintCollector* collector = nullptr;
}  // namespace

void complain(const std::string& text) {
  if (collector != nullptr) return collector->add(text);
  std::fprintf(stderr, "zqr: %s\n", text.c_str());
}

ComplaintCollector::ComplaintCollector() : outer_(collector) { collector = this; }
ComplaintCollector::~ComplaintCollector() { collector = outer_; }

}  // namespace zqrtool
