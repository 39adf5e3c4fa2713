/*
 * Runs one predicate through the plug-in's query and shows what came of it, without evaluating it
 * on any record here. explainText sets up the query, captures its tree dump, builds the key and
 * renders the chosen format; runExplain writes that text to the session's results, or the problem
 * to standard error, and returns the matching exit status.
 */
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

std::optional<std::string> explainText(const Dataset& data, const zqrUserOperatorSet* operators,
                                       const std::string& predicate, ExplainFormat format,
                                       std::string& problem) {
  // Reports of earlier predicates are dropped before the setup adds its own.
  zk::clearReports();
  // The tree is the query's to print, so explain sets the predicate up
  // itself, as the plug-in's qualifier does.
  zqrQueryForQR query;
  if (query.setup(predicate.c_str(), data.typeNumber, operators) != 1) {
    problem = rejectionMessage();
    return std::nullopt;
  }
  // The dump is printed on standard output, so it is captured to keep it out of the tool's own
  // output.
  std::string dump = captureStdout([&] { query.dump(); });
  // The key must be built before it is fetched. It may still be null, which the dump format shows
  // as "none" and the other formats pass on to keyMarks.
  bool served = query.buildLookupKey(zpiHandle<zzObj>(), data.typeNumber);
  const zzLookupKey* key = query.getLookupKey();
  // This format shows the dump without parsing it, so it works even for a dump that parseTreeDump
  // cannot read.
  if (format == ExplainFormat::dump) {
    std::string text = "tree:\n" + alignFieldLines(dump);
    if (key == nullptr) return text + "lookup key: none\n";
    return text + describeLookupKey(*key, data.typeNumber) +
           describeIndexUse(*key, data.typeNumber, served);
  }
  std::optional<DumpNode> tree = parseTreeDump(dump);
  if (!tree) {
    problem = "cannot read the plug-in's tree dump";
    return std::nullopt;
  }
  restoreFloatingLiterals(*tree, predicate);
  KeyMarks marks = keyMarks(key, data.typeNumber, served);
  return format == ExplainFormat::tree ? renderTree(*tree, marks, data.typeNumber)
                                       : renderDot(*tree, marks, data.typeNumber);
}

int runExplain(Session& session, const std::string& predicate, ExplainFormat format) {
  const Dataset& data = session.data();
  std::string problem;
  std::optional<std::string> text =
      explainText(data, session.operators(), predicate, format, problem);
  // The prefix is the only thing that tells an unreadable dump from a rejected predicate, so the
  // wording in explainText and this test must change together.
  if (!text && problem.starts_with("cannot read")) {
    complain(problem);
    return usageOrDataError;
  }
  if (!text) {
    std::fputs(
        (renderRejection(problem, predicate) + rejectionHint(data, problem, predicate)).c_str(),
        stderr);
    return rejected;
  }
  FILE* results = session.results();
  // The flush is checked too, since a full disk may show only when the buffered text is written
  // out.
  if (std::fwrite(text->data(), 1, text->size(), results) != text->size() ||
      std::fflush(results) != 0) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  return accepted;
}

}  // namespace zqrtool
