// The kernel's query path: qualify the objects of a class with a predicate
// through the installed plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkernel/export.h"
#include "zkernel/objects.h"

namespace zk {

struct QueryResult {
  bool accepted = false;                  // the predicate was prepared
  std::vector<zpiHandle<zzObj>> objects;  // the qualifying objects, in creation order
  size_t candidates = 0;                  // objects handed to qualifies
  size_t qualified = 0;
  size_t evaluationFailures = 0;  // qualifies answered false with status 0
  bool indexUsed = false;
};

// Creates a qualifier for the class and predicate through the installed
// plug-in, prepares it, builds its lookup key, selects the candidates through
// an index when one serves (all objects of the class otherwise) and qualifies
// each of them.  Without an installed plug-in, or for a null predicate, or
// when the predicate does not prepare, nothing is accepted (the plug-in has
// signalled why).
ZK_EXPORT QueryResult runQuery(uint32_t typeNumber, const char* predicate);

}  // namespace zk
