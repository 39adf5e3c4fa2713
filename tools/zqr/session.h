// The data set a run works on, loaded (and indexed) once, with the user
// operators in force and the stream the results go to.  One predicate runs
// over it for query, explain and check; the shell runs many.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "dataset.h"
#include "diversion.h"
#include "options.h"
#include "qr/useroperators.h"
#include "zkernel/database.h"

namespace zqrtool {

// The data file the tool runs over when none is named.
std::string defaultDataFile();

class Session {
 public:
  // Loads the data and builds the indexes the options name; null (having
  // complained) when that fails.
  static std::unique_ptr<Session> open(const Options& options, StdoutDiversion& diversion);

  const Dataset& data() const { return data_; }
  // Null when the options asked for no user operators.
  const zqrUserOperatorSet* operators() const { return userOperators_ ? &operators_ : nullptr; }
  FILE* results() const { return diversion_.results(); }
  StdoutDiversion& diversion() { return diversion_; }
  double loadSeconds() const { return loadSeconds_; }
  double indexSeconds() const { return indexSeconds_; }

  // A session over data loaded already (a query that streams has the first
  // batch), with the options' user operators; null, having complained,
  // when they cannot be registered.
  static std::unique_ptr<Session> adopt(Dataset data, const Options& options,
                                        StdoutDiversion& diversion, double loadSeconds);
  // The next batch of a stream in place of the last one, in the same class.
  void replaceData(Dataset data, double loadSeconds);

  // Builds an index on path; false (having complained) when no attribute of
  // that path holds values.
  bool addIndex(const std::string& path);

 private:
  Session(Dataset data, StdoutDiversion& diversion)
      : data_(std::move(data)), diversion_(diversion) {}
  // Registers the tool's example operators when the options ask for them;
  // false (having complained) when they cannot be registered.
  bool addUserOperators(const Options& options);

  Dataset data_;
  std::unique_ptr<zk::Database> database_;  // with --db; the store reads its mapped file
  StdoutDiversion& diversion_;
  zqrUserOperatorSet operators_;
  bool userOperators_ = false;
  double loadSeconds_ = 0;
  double indexSeconds_ = 0;
};

}  // namespace zqrtool
