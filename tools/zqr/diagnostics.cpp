#include "diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "zkernel/query.h"

namespace zqrtool {
namespace {

// Diagnostics are fixed texts, so few are distinct; a tree dump or a
// misbehaving operator could print many, which are only counted.
constexpr size_t distinctLinesKept = 32;

// Marks that the counter's reader takes from the stream, as no diagnostic
// (a fixed text of letters and blanks) can print them: the end of one
// record's evaluation, and a point up to which the main thread waits.
constexpr char recordEnd = '\x1e';
constexpr char syncMark = '\x1d';

// The plug-in's qualifier with a mark after each object it qualifies, on
// the stream its diagnostics go to, so that they fall between marks.
class MarkingQualifier final : public zzVirtualObjectQualifier {
 public:
  explicit MarkingQualifier(std::unique_ptr<zzVirtualObjectQualifier> inner)
      : inner_(std::move(inner)) {}

  uint32_t getTypeNumber() const override { return inner_->getTypeNumber(); }
  void* unsupportedNull() override { return inner_->unsupportedNull(); }
  const char* getPredicate() const override { return inner_->getPredicate(); }
  const char16_t* getWidePredicate() const override { return inner_->getWidePredicate(); }
  void prepare() override { inner_->prepare(); }
  bool isPrepared() const override { return inner_->isPrepared(); }
  bool qualifies(zpiHandle<zzObj>& object, void* reserved1, void* reserved2, int* status) override {
    bool answer = inner_->qualifies(object, reserved1, reserved2, status);
    mark();
    return answer;
  }
  bool qualifies(zpiHandle<zzObj>& object, void* reserved, int* status) override {
    bool answer = inner_->qualifies(object, reserved, status);
    mark();
    return answer;
  }
  bool buildLookupKey(zpiHandle<zzObj> handle) override { return inner_->buildLookupKey(handle); }
  zzLookupKey* getLookupKey() const override { return inner_->getLookupKey(); }
  zzVirtualObjectQualifier* unsupportedSelf() override { return this; }

 private:
  static void mark() {
    std::putchar(recordEnd);
    std::putchar('\n');
  }

  std::unique_ptr<zzVirtualObjectQualifier> inner_;
};

class NoSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>*, size_t) override {}
};

}  // namespace

DiagnosticCounter::DiagnosticCounter() {
  std::cout.flush();
  std::fflush(stdout);
  int ends[2];
  if (pipe(ends) != 0) return;
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  writeEnd_ = ends[1];
  dup2(writeEnd_, STDOUT_FILENO);
  reader_ = std::thread([this, readEnd = ends[0]] { drain(readEnd); });
}

DiagnosticCounter::~DiagnosticCounter() { finish(); }

RunResult DiagnosticCounter::run(const Dataset& data, const std::string& predicate,
                                 const RunOptions& options) {
  RunResult result = runPredicate(data, predicate, options);
  // A rejected predicate was not evaluated: what its parse printed stays.
  if (!result.accepted || !dropUnmarked()) return result;
  // The same candidates again, one by one on this thread, each followed by
  // its mark; the answers are the first run's.
  const zqrUserOperatorSet* operators = options.operators;
  zk::QueryOptions again;
  again.limit = options.limit;
  again.evaluation = zk::Evaluation::objectAtATime;
  again.makeQualifier = [operators, &predicate](uint32_t typeNumber, const char*) {
    std::unique_ptr<zzVirtualObjectQualifier> inner =
        makeQualifier(typeNumber, predicate, operators);
    return inner == nullptr ? nullptr : std::make_unique<MarkingQualifier>(std::move(inner));
  };
  NoSink sink;
  zk::runQuery(data.typeNumber, predicate.c_str(), again, sink);
  dropUnmarked();  // what the set-up printed, before the first object
  return result;
}

void DiagnosticCounter::finish() {
  if (saved_ < 0) return;
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(writeEnd_);  // the reader sees the end once no copy of it is left
  saved_ = writeEnd_ = -1;
  reader_.join();
  endRecord();  // what was printed outside any record's evaluation counts once
}

bool DiagnosticCounter::dropUnmarked() {
  if (saved_ < 0) return false;
  std::cout.flush();
  std::unique_lock lock(mutex_);
  size_t asked = ++syncsAsked_;
  lock.unlock();
  std::putchar(syncMark);
  std::putchar('\n');
  std::fflush(stdout);
  lock.lock();
  settled_.wait(lock, [&] { return syncsSeen_ >= asked; });
  bool printed = !record_.empty();
  record_.clear();
  return printed;
}

void DiagnosticCounter::drain(int fd) {
  char buffer[1 << 14];
  std::string line;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) continue;  // interrupted
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line.push_back(buffer[i]);
        continue;
      }
      take(line);
      line.clear();
    }
  }
  if (!line.empty()) take(line);
  close(fd);
}

void DiagnosticCounter::take(const std::string& line) {
  std::lock_guard lock(mutex_);
  // A mark may follow a diagnostic that did not end its line.
  char last = line.empty() ? '\0' : line.back();
  std::string text = last == recordEnd || last == syncMark ? line.substr(0, line.size() - 1) : line;
  bool mark = last == recordEnd || last == syncMark;
  if ((!text.empty() || !mark) && std::find(record_.begin(), record_.end(), text) == record_.end())
    record_.push_back(text);
  if (last == recordEnd) {
    for (const std::string& printed : record_) count(printed);
    record_.clear();
  } else if (last == syncMark) {
    ++syncsSeen_;
    settled_.notify_all();
  }
}

void DiagnosticCounter::endRecord() {
  std::lock_guard lock(mutex_);
  for (const std::string& printed : record_) count(printed);
  record_.clear();
}

void DiagnosticCounter::count(const std::string& line) {
  auto found = indexOf_.find(line);
  if (found != indexOf_.end()) {
    ++lines_[found->second].count;
  } else if (lines_.size() < distinctLinesKept) {
    indexOf_.emplace(line, lines_.size());
    lines_.push_back(Line{line, 1});
  } else {
    ++others_;
  }
}

void DiagnosticCounter::report() const {
  for (const Line& line : lines_)
    std::fprintf(stderr, "%s (%zu %s)\n", line.text.c_str(), line.count,
                 line.count == 1 ? "record" : "records");
  if (others_ > 0) std::fprintf(stderr, "(and %zu lines more)\n", others_);
}

}  // namespace zqrtool
