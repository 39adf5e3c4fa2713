#include "streamquery.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "csvreader.h"
#include "dataload.h"
#include "diagnostics.h"
#include "elapsed.h"
#include "namemap.h"
#include "predicatewarnings.h"
#include "recordstream.h"
#include "runner.h"
#include "session.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

// The first batch is small, so that the first answers come at once; each
// later one twice as large up to the last size.  Batches of 1 MB load and
// qualify as fast as larger ones (4 MB measured the same within the noise),
// and keep the tool's peak memory near 20 MB (4 MB: 50 MB).
constexpr size_t firstBatchBytes = size_t{1} << 16;
constexpr size_t largestBatchBytes = size_t{1} << 20;
// With --threads the loader reads and writes a batch's records in shares,
// one per thread: a batch of that size per thread, up to a bound, since
// every thread's parser and heap add to the peak (1,000,000 bench rows on
// 15 threads: 88 MB at 4 MB, 111 MB at 8 MB, 21 MB on one thread).
constexpr size_t largestThreadedBatchBytes = size_t{4} << 20;

size_t largestBatchFor(unsigned threads) {
  return std::min(largestBatchBytes * std::max(threads, 1U), largestThreadedBatchBytes);
}

bool isCsvFamily(DataFormat format) { return format != DataFormat::jsonLines; }

// A named regular file, which can be read again from its start (standard
// input cannot, even when it is one: the stream moved its offset).
bool isRegularFile(const std::string& name) {
  struct stat status {};
  return name != "-" && stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether a CSV header, with the schema, types every column, so that no
// column's type depends on the records (which batches would settle one by
// one).  Columns whose names map to one attribute name are left to the
// loader's numbering, which only a load of all records settles alike.
bool headerTypesEveryColumn(std::string_view text, const LoadOptions& load) {
  CsvReader reader(text, 1, load.delimiter);
  if (reader.next() != CsvReader::Status::record) return false;
  std::set<std::string> attributes;
  for (std::string_view field : reader.fields()) {
    size_t colon = field.rfind(':');
    bool typed = colon != std::string_view::npos && parseColumnType(field.substr(colon + 1));
    std::string name(typed ? field.substr(0, colon) : field);
    std::string attribute = attributeNameFor(name, [](const std::string&) { return false; });
    if (!attributes.insert(attribute).second) return false;
    if (!typed && load.declared.count(name) == 0 && load.declared.count(attribute) == 0)
      return false;
  }
  return true;
}

// The byte offset where a line of a text begins (line 1 at 0).
size_t offsetOfLine(std::string_view text, size_t line) {
  size_t offset = 0;
  for (size_t l = 1; l < line && offset < text.size(); ++l) {
    size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) return text.size();
    offset = end + 1;
  }
  return offset;
}

// Every batch frees what the one before allocated and allocates as much
// again: kept in the heap (not handed back to the system, and not mapped
// apart when large), that memory is reused instead of faulted in anew each
// batch.  One batch's worth is what stays: 20 MB instead of 16, and a
// fifth of the page faults (a streamed 1,000,000-record query 5 to 10 %
// faster).
void keepFreedMemoryForTheNextBatch() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

size_t linesIn(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

class StreamedQuery {
 public:
  StreamedQuery(const Options& options, const QuerySettings& settings, const std::string& predicate,
                StdoutDiversion& diversion, LoadPlan plan)
      : options_(options),
        settings_(settings),
        predicate_(predicate),
        diversion_(diversion),
        plan_(std::move(plan)),
        stream_(plan_.files, plan_.format),
        remaining_(settings.limit.value_or(SIZE_MAX)) {}

  int run() {
    keepFreedMemoryForTheNextBatch();
    RecordStream::Batch batch;
    LoadError error;
    if (!stream_.next(firstBatchBytes, batch, error)) return dataError(error);
    if (isCsvFamily(plan_.format) && !headerTypesEveryColumn(batch.text, plan_.load))
      return loadFirst(std::move(batch));
    // A JSON lines batch may show that the schema does not make the class
    // after all; then everything is loaded first, this batch included.
    std::string firstText = isCsvFamily(plan_.format) ? std::string() : batch.text;
    size_t bytes = firstBatchBytes;
    diagnostics_ = std::make_unique<DiagnosticCounter>();
    int status = accepted;
    for (bool more = true; more && status == accepted;) {
      status = loadAndQualify(batch);
      if (status == fallBack) {
        diagnostics_->finish();
        batch.text = std::move(firstText);
        return loadFirst(std::move(batch));
      }
      std::string().swap(firstText);
      if (status != accepted || remaining_ == 0) break;
      bytes = std::min(bytes * 2, largestBatchFor(plan_.load.threads));
      more = stream_.next(bytes, batch, error);
      if (!more && stream_.failed()) {
        diagnostics_->finish();
        diagnostics_->report();
        return finishWithError(error);
      }
    }
    diagnostics_->finish();
    diagnostics_->report();
    if (status != accepted) return status;
    if (!writer_->finish()) return cannotWrite();
    if (remaining_ != 0) warnUnmatched();
    if (settings_.stats) printStats(figures_);
    if (settings_.exitStatus && figures_.qualified == 0) return nothingQualified;
    return accepted;
  }

 private:
  // loadAndQualify's answer when the first batch shows that the class
  // cannot be made from the declarations alone.
  static constexpr int fallBack = -1;

  int dataError(const LoadError& error) {
    complain(error.text());
    return usageOrDataError;
  }

  int cannotWrite() {
    complain("cannot write the results");
    return usageOrDataError;
  }

  // The records before a data error are written; then the error.
  int finishWithError(const LoadError& error) {
    if (writer_ != nullptr && !writer_->finish()) return cannotWrite();
    return dataError(error);
  }

  // Loads everything not yet read after the batch's text, as a query over
  // data whose types are not known does.
  int loadFirst(RecordStream::Batch batch) {
    auto start = std::chrono::steady_clock::now();
    LoadError error;
    std::vector<InputText> inputs;
    if (isRegularFile(plan_.files[batch.input])) {
      // Read again from its start, a file is mapped by the loader rather
      // than copied beside the store.
      for (const std::string& file : plan_.files) {
        inputs.push_back(InputText{file, {}});
        if (!readInput(inputs.back(), error)) return dataError(error);
      }
    } else {
      if (!stream_.rest(inputs, error)) return dataError(error);
      // The batch is the first of the first input: an empty one, read to
      // its end already, or the beginning of what rest() holds.
      if (batch.text.empty() || inputs.empty())
        inputs.insert(inputs.begin(), InputText{plan_.files[batch.input], std::move(batch.text)});
      else
        inputs.front().text = TextBytes(batch.text.append(inputs.front().text.view()));
    }
    LoadPlan plan = plan_;
    plan.load.showProgress = showProgress();
    std::optional<Dataset> data = loadTexts(std::move(inputs), plan, zk::Store::instance(), error);
    if (!data) return dataError(error);
    reportLoad(*data, true);
    std::unique_ptr<Session> session =
        Session::adopt(std::move(*data), options_, diversion_, secondsSince(start));
    if (session == nullptr) return usageOrDataError;
    return runQuery(*session, predicate_, settings_);
  }

  bool showProgress() const { return options_.progress.value_or(isatty(STDERR_FILENO) == 1); }

  // The batch's text as the loader reads it: a CSV batch after its input's
  // first carries the header of that input; a first batch of a later input
  // goes with the first input's header, which its own must match.
  std::vector<InputText> inputsOf(RecordStream::Batch& batch, size_t& headerLines) {
    std::vector<InputText> inputs;
    headerLines = 0;
    const std::string& name = plan_.files[batch.input];
    if (!isCsvFamily(plan_.format)) {
      inputs.push_back(InputText{name, std::move(batch.text)});
      return inputs;
    }
    if (batch.firstLine == 1) {
      if (batch.input > 0) inputs.push_back(InputText{plan_.files[0], firstHeader_});
      if (batch.input == 0 && firstHeader_.empty()) firstHeader_ = headerOf(batch.text);
      if (headers_.size() <= batch.input) headers_.resize(batch.input + 1);
      headers_[batch.input] = headerOf(batch.text);
      inputs.push_back(InputText{name, std::move(batch.text)});
      return inputs;
    }
    const std::string& header = headers_[batch.input];
    headerLines = linesIn(header);
    inputs.push_back(InputText{name, header + batch.text});
    return inputs;
  }

  std::string headerOf(std::string_view text) const {
    CsvReader reader(text, 1, plan_.load.delimiter);
    if (reader.next() != CsvReader::Status::record) return {};
    std::string header(text.substr(0, reader.position()));
    if (header.empty() || header.back() != '\n') header.push_back('\n');
    return header;
  }

  // One batch: loaded into the stream's class, qualified, its records
  // written.  A data error in the batch still writes what qualified among
  // the records before it.
  int loadAndQualify(RecordStream::Batch& batch) {
    auto start = std::chrono::steady_clock::now();
    size_t firstLine = batch.firstLine;
    size_t input = batch.input;
    size_t headerLines = 0;
    // The batch's text is kept to load the records before an error: a JSON
    // lines batch's is the loader's own, shared rather than copied; a CSV
    // batch's is copied, since the loader may read it after a header.
    std::string copied = isCsvFamily(plan_.format) ? batch.text : std::string();
    std::vector<InputText> inputs = inputsOf(batch, headerLines);
    std::shared_ptr<const std::string> shared;
    std::string_view text = copied;
    if (!isCsvFamily(plan_.format)) {
      const size_t size = inputs.back().text.size();
      shared = inputs.back().text.share(TextBytes::mappedPadding);
      text = std::string_view(*shared).substr(0, size);
    }
    LoadOptions load = plan_.load;
    load.declaredOnly = true;
    load.intoClass = streamClass_;
    LoadError error;
    std::optional<Dataset> data = loadTexts(std::move(inputs), planWith(load), store(), error);
    if (!data) {
      if (error.undeclared && session_ == nullptr) return fallBack;
      toInputLines(error, input, firstLine, headerLines);
      return recordsBefore(error, text, input, firstLine);
    }
    if (session_ != nullptr && !sameClass(*data)) {
      LoadError changed{displayName(plan_.files[input]), firstLine,
                        "the names of the records map to other attributes here than in the "
                        "records before (give --no-stream to load all records first)"};
      return finishWithError(changed);
    }
    return qualify(std::move(*data), secondsSince(start));
  }

  LoadPlan planWith(const LoadOptions& load) const {
    LoadPlan plan = plan_;
    plan.load = load;
    return plan;
  }

  static zk::Store& store() { return zk::Store::instance(); }

  // The loader counts the lines of the text it was given: the input's lines
  // are those after the batch's start (and after a header put in front).
  void toInputLines(LoadError& error, size_t input, size_t firstLine, size_t headerLines) const {
    if (error.line == 0) return;
    if (error.file != displayName(plan_.files[input])) return;  // the first input's header
    if (headerLines > 0 && error.line <= headerLines) return;
    error.line = error.line - headerLines + firstLine - 1;
  }

  // Qualifies the records of the batch before the one that failed, then
  // reports the failure.
  int recordsBefore(const LoadError& error, std::string_view text, size_t input, size_t firstLine) {
    bool inBatch = error.line >= firstLine && error.file == displayName(plan_.files[input]);
    bool firstCsvBatch = isCsvFamily(plan_.format) && firstLine == 1;
    size_t begin = firstCsvBatch ? headerOf(text).size() : 0;
    size_t cut = inBatch ? offsetOfLine(text, error.line - firstLine + 1) : 0;
    if (inBatch && cut > begin) {
      RecordStream::Batch before{input, std::string(text.substr(0, cut)), firstLine};
      // A rejected predicate has been told; the data error still decides
      // the exit status, as when all records are loaded first.
      int status = loadAndQualify(before);
      if (status != accepted && status != rejected) return status;
    }
    return finishWithError(error);
  }

  // A batch loads into the stream's class when it stores the same
  // attributes, and names of the data map to them as before: a name seen
  // first in this batch is told as the first batch's were.
  bool sameClass(Dataset& data) {
    const Dataset& before = session_->data();
    if (data.schema.size() != before.schema.size()) return false;
    for (size_t i = 0; i < data.schema.size(); ++i)
      if (data.schema[i].path != before.schema[i].path ||
          data.schema[i].type != before.schema[i].type)
        return false;
    Dataset added;
    for (const Rename& rename : data.renames) {
      auto same = [&](const Rename& known) {
        return known.sourcePath == rename.sourcePath || known.attributePath == rename.attributePath;
      };
      auto known = std::find_if(renames_.begin(), renames_.end(), same);
      if (known == renames_.end()) {
        added.renames.push_back(rename);
      } else if (known->sourcePath != rename.sourcePath ||
                 known->attributePath != rename.attributePath) {
        return false;
      }
    }
    if (!added.renames.empty()) reportLoad(added, true);
    renames_.insert(renames_.end(), added.renames.begin(), added.renames.end());
    data.renames = renames_;
    return true;
  }

  int qualify(Dataset data, double loadSeconds) {
    size_t records = data.records.size();
    noteUnmatched(data);
    if (session_ == nullptr) {
      if (int status = begin(std::move(data), loadSeconds); status != accepted) return status;
    } else {
      session_->replaceData(std::move(data), loadSeconds);
    }
    RunOptions run{settings_.threads, session_->operators(), remaining_,
                   settings_.format == OutputFormat::count};
    RunResult result = diagnostics_->run(session_->data(), predicate_, run);
    if (!result.accepted) {
      reportRejection(*session_, result.message, predicate_);
      return rejected;
    }
    if (!warned_) {
      warned_ = true;
      warnAboutPredicate(*session_, predicate_);
    }
    figures_.add(result);
    figures_.records += records;
    figures_.loadSeconds = session_->loadSeconds();
    if (run.countOnly)
      writer_->addCount(result.qualified);
    else if (!writer_->write(session_->data(), result.records, recordsBefore_))
      return cannotWrite();
    recordsBefore_ += records;
    remaining_ -= std::min(remaining_, result.qualified);
    // The next batch reuses the class from ordinal 0: the records written
    // are done with.
    store().removeAllObjects(streamClass_);
    return accepted;
  }

  // The first batch makes the session, the columns and the writer, and says
  // what the load says.
  int begin(Dataset data, double loadSeconds) {
    streamClass_ = data.typeNumber;
    renames_ = data.renames;
    reportLoad(data, true);
    session_ = Session::adopt(std::move(data), options_, diversion_, loadSeconds);
    if (session_ == nullptr) return usageOrDataError;
    if (!chooseColumns(*session_, settings_, columns_)) return usageOrDataError;
    writer_ = std::make_unique<RecordWriter>(session_->results(), settings_.format,
                                             columns_ ? &*columns_ : nullptr,
                                             columnHeaders(*session_, columns_));
    return accepted;
  }

  // A declared path is unmatched when no batch held it.
  void noteUnmatched(const Dataset& data) {
    if (data.spans.empty()) return;
    std::set<std::string> paths(data.unmatched.begin(), data.unmatched.end());
    if (!sawRecords_) {
      unmatched_ = std::move(paths);
      sawRecords_ = true;
      return;
    }
    std::set<std::string> kept;
    std::set_intersection(unmatched_.begin(), unmatched_.end(), paths.begin(), paths.end(),
                          std::inserter(kept, kept.end()));
    unmatched_ = std::move(kept);
  }

  void warnUnmatched() const {
    std::string files;
    for (const std::string& file : plan_.files)
      files += (files.empty() ? "" : ", ") + displayName(file);
    for (const std::string& path : unmatched_)
      complain("warning: the schema declares " + path + ", which no record of " + files + " holds");
  }

  const Options& options_;
  const QuerySettings& settings_;
  const std::string& predicate_;
  StdoutDiversion& diversion_;
  LoadPlan plan_;
  RecordStream stream_;
  size_t remaining_;
  uint32_t streamClass_ = 0;
  std::unique_ptr<Session> session_;
  std::unique_ptr<DiagnosticCounter> diagnostics_;
  std::optional<RecordValues> columns_;
  std::unique_ptr<RecordWriter> writer_;
  QueryFigures figures_;
  size_t recordsBefore_ = 0;
  bool warned_ = false;
  std::string firstHeader_;
  std::vector<std::string> headers_;  // of each CSV input
  std::set<std::string> unmatched_;
  std::vector<Rename> renames_;  // of all batches so far
  bool sawRecords_ = false;
};

}  // namespace

bool mayStream(const Options& options) {
  if (options.command != Command::query || !options.database.empty() || !options.indexes.empty() ||
      options.noStream)
    return false;
  if (!options.data.schema.empty()) return true;
  // Without a schema only a CSV header can type the columns.
  if (!options.data.inputFormat.empty()) return options.data.inputFormat != "jsonl";
  if (options.data.files.empty()) return false;
  for (const std::string& file : options.data.files) {
    std::optional<DataFormat> format = formatOfName(file);
    if (!format || *format == DataFormat::jsonLines) return false;
  }
  return true;
}

int runStreamedQuery(const Options& options, const QuerySettings& settings,
                     const std::string& predicate, StdoutDiversion& diversion) {
  std::optional<LoadPlan> plan = planLoad(options.data, defaultDataFile());
  if (!plan) return usageOrDataError;
  return StreamedQuery(options, settings, predicate, diversion, std::move(*plan)).run();
}

}  // namespace zqrtool
