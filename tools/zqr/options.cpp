#include "options.h"

#include <cstdio>

namespace zqrtool {

void complain(const std::string& text) { std::fprintf(stderr, "zqr: %s\n", text.c_str()); }

}  // namespace zqrtool
