// zqr query over data inputs whose types are known before they are read
// (--schema, or a CSV header that types every column): the records are
// loaded, qualified and written batch by batch into one class, so memory
// stays within a batch whatever the inputs' length, the first answers come
// while the rest is still unread, and --limit stops reading once enough
// qualified.  Output, counts, --stats, diagnostics and exit statuses are
// those of a query that loads everything first.
//
// Where the types are not known after all (a CSV column without a type; a
// JSON lines record in the first batch whose attribute the schema does not
// declare, or an array) the query loads everything first, silently.  A
// later batch with such an attribute is a data error, as a malformed record
// is: the records qualified before it are written, the error names file and
// line on standard error, and the exit status is 2.
#pragma once

#include <string>

#include "diversion.h"
#include "options.h"
#include "querycommand.h"

namespace zqrtool {

// Whether a query may stream at all: not over a database, not with an
// index (which needs every record), not with --no-stream, and only where
// types can be known before the data (a schema, or CSV inputs).
bool mayStream(const Options& options);

int runStreamedQuery(const Options& options, const QuerySettings& settings,
                     const std::string& predicate, StdoutDiversion& diversion);

}  // namespace zqrtool
