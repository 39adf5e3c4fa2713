#include "explaincommand.h"

#include "explain.h"
#include "hints.h"
#include "qr/zqrSetup.h"
#include "rejection.h"
#include "runner.h"
#include "treedump.h"
#include "zkernel/errors.h"

namespace zqrtool {

std::optional<ExplainFormat> parseExplainFormat(std::string_view name) {
  if (name.empty() || name == "dump") return ExplainFormat::dump;
  if (name == "tree") return ExplainFormat::tree;
  if (name == "dot") return ExplainFormat::dot;
  return std::nullopt;
}

int runExplain(Session& session, const std::string& predicate, ExplainFormat format) {
  zk::clearReports();
  const Dataset& data = session.data();
  // The tree is the query's to print, so explain sets the predicate up
  // itself, as the plug-in's qualifier does.
  zqrQueryForQR query;
  if (query.setup(predicate.c_str(), data.typeNumber, session.operators()) != 1) {
    std::string message = rejectionMessage();
    std::fputs(
        (renderRejection(message, predicate) + rejectionHint(data, message, predicate)).c_str(),
        stderr);
    return rejected;
  }
  std::string dump = session.diversion().capture([&] { query.dump(); });
  bool served = query.buildLookupKey(zpiHandle<zzObj>(), data.typeNumber);
  const zzLookupKey* key = query.getLookupKey();

  std::string text;
  if (format == ExplainFormat::dump) {
    text = "tree:\n" + alignFieldLines(dump);
    if (key == nullptr) {
      text += "lookup key: none\n";
    } else {
      text += describeLookupKey(*key, data.typeNumber);
      text += describeIndexUse(*key, data.typeNumber, served);
    }
  } else {
    std::optional<DumpNode> tree = parseTreeDump(dump);
    if (!tree) {
      complain("cannot read the plug-in's tree dump");
      return usageOrDataError;
    }
    restoreFloatingLiterals(*tree, predicate);
    KeyMarks marks = keyMarks(key, data.typeNumber, served);
    text = format == ExplainFormat::tree ? renderTree(*tree, marks, data.typeNumber)
                                         : renderDot(*tree, marks, data.typeNumber);
  }
  FILE* results = session.results();
  if (std::fwrite(text.data(), 1, text.size(), results) != text.size() ||
      std::fflush(results) != 0) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  return accepted;
}

}  // namespace zqrtool
