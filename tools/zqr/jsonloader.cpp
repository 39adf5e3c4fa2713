#include "jsonloader.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <span>
#include <thread>

#include "filetext.h"
#include "jsonrecords.h"
#include "loadsteps.h"
#include "progress.h"
#include "recordvalues.h"
#include "shape.h"
#include "shapereport.h"
#include "valuelog.h"
#include "writeplan.h"
#include "zkernel/limits.h"

namespace zqrtool {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Whether a member's name is the key: names are a few bytes long, which a
// loop compares in less time than the call of memcmp takes (measured 6 %
// of a load's time on short records).
bool sameName(const std::string& name, std::string_view key) {
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (name[i] != key[i]) return false;
  return true;
}

// Reads each record into the shape and the value log.
class RecordReader {
 public:
  RecordReader(Shape& shape, ValueLog& log) : shape_(shape), log_(log) {}

  // False with problem() set (or shape's error) when the record contradicts.
  bool record(const ParsedRecord& parsed, size_t line) {
    line_ = line;
    rewritten_ = parsed.rewritten;
    if (parsed.root.type() != element_type::OBJECT) return fail("a record must be a JSON object");
    log_.beginRecord();
    if (!members(parsed.root, shape_.root(), ValueLog::root)) return false;
    log_.endRecord();
    return true;
  }

  const std::string& problem() const { return problem_; }

 private:
  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  // A member of an object place as a record named it: its index among the
  // shape's members, its node and its place in the log.  Members' indexes
  // and nodes stay as they are once made (the shape appends).
  struct Step {
    uint32_t index = ValueLog::none;
    uint32_t child = ValueLog::none;
    ShapeNode* member = nullptr;
  };

  // The member the data calls key.  Records of one data set name their
  // members in the same order, which need not be the shape's (a schema's
  // members come sorted), so each object place remembers which member
  // followed which (previous: 0 before the first, else the last member's
  // index + 1), and the guess costs one name compared.
  Step step(ShapeNode& node, uint32_t placeId, uint32_t previous, std::string_view key) {
    if (placeId < steps_.size() && previous < steps_[placeId].size()) {
      const Step& guess = steps_[placeId][previous];
      // A member the schema made is claimed through the shape on first sight.
      if (guess.member != nullptr && guess.member->claimed() &&
          sameName(guess.member->sourceName(), key))
        return guess;
    }
    // The shape makes the member on first sight, or claims what the schema made.
    shape_.member(node, key);
    size_t index = node.memberIndex(key);
    ShapeNode& member = *node.members()[index];
    Step found{static_cast<uint32_t>(index), log_.child(placeId, index, member, false), &member};
    if (placeId >= steps_.size()) steps_.resize(placeId + 1);
    std::vector<Step>& after = steps_[placeId];
    if (previous >= after.size()) after.resize(previous + 1);
    after[previous] = found;
    return found;
  }

  bool members(element object, ShapeNode& node, uint32_t placeId) {
    simdjson::dom::object fields = object.get_object().value_unsafe();
    uint32_t previous = 0;
    for (auto [key, value] : fields) {
      const Step found = step(node, placeId, previous, key);
      previous = found.index + 1;
      ShapeNode& member = *found.member;
      const uint32_t child = found.child;
      // A place visited twice in one record means its name came twice.
      Place& place = log_.place(child);
      if (place.visited == log_.recordStamp())
        return fail("attribute " + std::string(key) + " appears twice in the record");
      place.visited = log_.recordStamp();
      if (!value_(value, member, child)) return false;
    }
    return true;
  }

  bool value_(element value, ShapeNode& node, uint32_t place) {
    switch (value.type()) {
      case element_type::OBJECT:
        return shape_.object(node, line_) && members(value, node, place);
      case element_type::ARRAY: {
        simdjson::dom::array items = value.get_array().value_unsafe();
        ShapeNode* itemNode = shape_.array(node, items.size(), line_);
        if (itemNode == nullptr) return false;
        size_t index = 0;
        for (element item : items)
          if (!value_(item, *itemNode, log_.child(place, index++, *itemNode, true))) return false;
        return true;
      }
      case element_type::INT64: {
        int64_t number = value.get_int64().value_unsafe();
        log_.addSigned(place, number);
        return shape_.number(node, number, line_);
      }
      case element_type::UINT64: {
        uint64_t number = value.get_uint64().value_unsafe();
        log_.addUnsigned(place, number);
        return shape_.number(node, number, line_);
      }
      case element_type::DOUBLE: {
        double number = value.get_double().value_unsafe();
        log_.addFloating(place, number);
        return shape_.number(node, number, line_);
      }
      case element_type::STRING: {
        std::string_view text = value.get_string().value_unsafe();
        if (double infinity = 0; rewritten_ && isInfinityMarker(text, infinity)) {
          log_.addFloating(place, infinity);
          return shape_.number(node, infinity, line_);
        }
        log_.addText(place, text);
        return shape_.text(node, text, line_);
      }
      case element_type::BOOL: {
        bool truth = value.get_bool().value_unsafe();
        log_.addBoolean(place, truth);
        return shape_.boolean(node, line_);
      }
      case element_type::NULL_VALUE:
        return true;
    }
    return true;
  }

  Shape& shape_;
  ValueLog& log_;
  std::vector<std::vector<Step>> steps_;  // by object place, then previous
  size_t line_ = 0;
  bool rewritten_ = false;
  std::string problem_;
};

// Fewer records than this are read by one thread: a share must pay for the
// thread and the merge of its shape.  Shares begin at multiples of it, a
// full chunk of the store's (or several), so that each share's objects lie
// in chunks of their own, which its thread then writes.
constexpr size_t recordsPerShare = size_t{1} << zk::kChunkRowsShift;

// How many records, or bytes, are read between two hand-backs of the text behind them.
constexpr size_t forgetEvery = 8192;
constexpr size_t forgetBytes = size_t{8} << 20;

// Where shares write their records as they read them
// (LoadOptions::writeWhileReading): into objects made before, record i of
// the data into the one of ordinal first + i.
struct WriteWhileReading {
  zk::Store* store = nullptr;
  uint32_t typeNumber = 0;
  uint64_t first = 0;
  // Set by the share that finds a record the class lacks: the others stop
  // too, since the load is done again.
  std::atomic<bool> outgrown{false};
};

// The records [begin, end) of the data, read by one thread.
struct Share {
  Share(size_t first, size_t last, const Dataset& data, const DeclaredTypes& declared)
      : begin(first),
        end(last),
        shape(std::make_unique<Shape>(data.file, declared)),
        log(std::make_unique<ValueLog>(shape->root())) {}

  size_t begin = 0;
  size_t end = 0;
  std::unique_ptr<Shape> shape;
  std::unique_ptr<ValueLog> log;
  size_t failed =
      0;  // the record that stopped the reading, when problem or the shape's error is set
  std::string problem;
  std::exception_ptr thrown;  // by the reading on a helping thread
  // When the share writes what it reads: how many of its records it wrote,
  // the record of the data the store refused, and whether a record held
  // what the class lacks (then the reading stopped there).
  WriteWhileReading* writing = nullptr;
  size_t written = 0;
  size_t refused = SIZE_MAX;
  bool outgrown = false;

  // Writes the records read since the last call, up to the share's upTo-th;
  // false when the share must stop.  A whole chunk at a time, so each call
  // leaves complete chunks behind it.
  bool writeRead(size_t upTo) {
    if (writing->outgrown.load(std::memory_order_relaxed)) return false;
    if (!log->fitsClass(*writing->store, writing->typeNumber)) {
      outgrown = true;
      writing->outgrown.store(true, std::memory_order_relaxed);
      return false;
    }
    size_t failed = 0;
    if (!log->writeMade(*writing->store, writing->typeNumber, writing->first + begin + written,
                        failed)) {
      refused = begin + written + failed;
      return false;
    }
    written = upTo;
    return true;
  }

  // progress, when given, advances by scale records for each one read.
  void read(const Dataset& data, Progress* progress, size_t scale) {
    RecordReader reader(*shape, *log);
    std::span<const RecordSpan> spans(data.spans.data() + begin, end - begin);
    size_t stopped = 0;
    size_t forgotten = 0;
    bool parsed = parseRecords(
        data.text, spans,
        [&](size_t record, const ParsedRecord& parsedRecord) {
          // The text parsed so far goes back to the file cache (a mapped
          // file's pages): the parse holds its own copy of the record's
          // strings, so a long record is not held three times (text, parse,
          // log) while it is logged.
          if ((record + 1) % forgetEvery == 0 ||
              spans[record].end() - spans[forgotten].begin >= forgetBytes) {
            data.text.forget(spans[forgotten].begin, spans[record].end());
            forgotten = record + 1 < spans.size() ? record + 1 : record;
          }
          if (!reader.record(parsedRecord, spans[record].line)) {
            stopped = record;
            problem = reader.problem();
            return false;
          }
          if (progress != nullptr) progress->advance((record + 1) * scale);
          if (writing != nullptr && (record + 1) % recordsPerShare == 0)
            return writeRead(record + 1);
          return true;
        },
        stopped, problem);
    if (!parsed && problem.empty()) problem = "malformed JSON";
    failed = begin + stopped;
    if (writing != nullptr && parsed && problem.empty() && !outgrown && refused == SIZE_MAX &&
        shape->error().problem.empty())
      writeRead(end - begin);
  }

  // The input that holds a line of this share's records (the first one
  // that has it: a share may span inputs).
  uint32_t inputOfLine(const Dataset& data, size_t line) const {
    for (size_t i = begin; i < end; ++i)
      if (data.spans[i].line == line) return data.inputOf(i);
    return data.inputOf(begin);
  }
};

// Writes the shares' logs into the objects made first, one per record;
// each share's objects lie in chunks of their own when the class's objects
// began at a chunk's start, and then each share is written on a thread of
// its own.  The first record refused (in record order) is the answer.
size_t writeMadeObjects(std::vector<Share>& work, zk::Store& store, const Dataset& data,
                        uint64_t first) {
  const uint32_t rows = store.chunkRows(data.typeNumber);
  const bool apart = rows != 0 && first % rows == 0 && recordsPerShare % rows == 0;
  std::vector<size_t> failed(work.size(), SIZE_MAX);
  auto write = [&](size_t i) {
    size_t record = 0;
    if (!work[i].log->writeMade(store, data.typeNumber, first + work[i].begin, record))
      failed[i] = work[i].begin + record;
  };
  if (!apart) {
    for (size_t i = 0; i < work.size(); ++i) {
      write(i);
      if (failed[i] != SIZE_MAX) break;
    }
  } else {
    std::vector<std::thread> threads;
    for (size_t i = 1; i < work.size(); ++i)
      threads.emplace_back([&, i] {
        try {
          write(i);
        } catch (...) {
          work[i].thrown = std::current_exception();
        }
      });
    std::exception_ptr thrown;
    try {
      write(0);
    } catch (...) {
      thrown = std::current_exception();
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 1; i < work.size() && !thrown; ++i) thrown = work[i].thrown;
    if (thrown) std::rethrow_exception(thrown);
  }
  for (size_t record : failed)
    if (record != SIZE_MAX) return record;
  return SIZE_MAX;
}

// Writes the records' values into new objects in record order; a record
// the store refuses leaves no object of the data behind.
bool writeShares(std::vector<Share>& work, zk::Store& store, Dataset& data, LoadError& error) {
  size_t refused = SIZE_MAX;
  if (work.size() == 1) {
    size_t failed = 0;
    // Into a class that never held an object, record i becomes the object of
    // ordinal i: the records are named by their count, not listed (8 bytes a
    // record at the load's peak).
    const bool byOrdinal = data.records.empty() && store.objectCount(data.typeNumber) == 0 &&
                           store.noneRemoved(data.typeNumber);
    if (!work[0].log->write(store, data.typeNumber, byOrdinal ? nullptr : &data.records.listed(),
                            failed))
      refused = failed;
    if (byOrdinal)
      data.records = RecordHandles::byOrdinal(data.typeNumber, store.objectCount(data.typeNumber));
  } else {
    const size_t made = data.records.size();
    if (!store.appendObjects(data.typeNumber, data.spans.size(), data.records.listed()))
      refused = data.records.size() - made;
    else
      refused = writeMadeObjects(work, store, data, store.ordinalOf(data.records[made]));
  }
  if (refused == SIZE_MAX) return true;
  const RecordSpan& span = data.spans[refused];
  error = LoadError{displayName(data.inputs[data.inputOf(refused)]), span.line,
                    "the store refused a value of the record"};
  removeObjects(store, data.records.listed());
  return false;
}

// Whether the first records of each share hold only what the declarations
// declare, as they must for shares to write what they read: data whose
// records hold more (a schema that declares some of the attributes) goes
// the usual way from the start rather than finding it out after the
// objects are made.  A record past these that holds more still ends the
// attempt (Share::writeRead).
bool declarationsCoverFirstRecords(const Dataset& data, const LoadOptions& options,
                                   const std::vector<Share>& work) {
  constexpr size_t probed = 64;
  Shape declared(data.file, options.declared);
  Shape shape(data.file, options.declared);
  ValueLog scratch(shape.root());
  RecordReader reader(shape, scratch);
  for (const Share& share : work) {
    std::string problem;
    size_t stopped = 0;
    const std::span<const RecordSpan> first(data.spans.data() + share.begin,
                                            std::min(probed, share.end - share.begin));
    const bool parsed = parseRecords(
        data.text, first,
        [&](size_t record, const ParsedRecord& parsedRecord) {
          return reader.record(parsedRecord, first[record].line);
        },
        stopped, problem);
    if (!parsed || !problem.empty() || !reader.problem().empty() || !shape.error().problem.empty())
      return false;
  }
  return schemaOf(shape) == schemaOf(declared) && renamesOf(shape) == renamesOf(declared);
}

LoadError readAgain() {
  LoadError error;
  error.readAgain = true;
  return error;
}

// Defines the class from the declarations alone and makes an object for
// every record, for shares that write what they read; false, with
// error.readAgain, where that cannot be done.
bool prepareWriteWhileReading(const LoadOptions& options, zk::Store& store, Dataset& data,
                              WriteWhileReading& writing, LoadError& error) {
  Shape declared(data.file, options.declared);
  LoadError ignored;
  if (!defineClassOfShape(declared, options, store, data, ignored)) {
    error = readAgain();
    return false;
  }
  // Each share writes whole chunks of its own, as writeMadeObjects does.
  const uint32_t rows = store.chunkRows(data.typeNumber);
  if (rows == 0 || recordsPerShare % rows != 0 ||
      !store.appendObjects(data.typeNumber, data.spans.size(), data.records.listed())) {
    error = readAgain();
    return false;
  }
  writing.store = &store;
  writing.typeNumber = data.typeNumber;
  writing.first = store.ordinalOf(data.records[0]);
  if (writing.first % rows != 0) {
    error = readAgain();
    return false;
  }
  return true;
}

// After shares wrote what they read: whether the records' settled shape
// makes the class defined before them (else error.readAgain), and the first
// record the store refused, in record order.
bool finishWriteWhileReading(std::vector<Share>& work, const Shape& shape,
                             const LoadOptions& options, zk::Store& store, Dataset& data,
                             LoadError& error) {
  if (schemaOf(shape) != data.schema || renamesOf(shape) != data.renames) {
    error = readAgain();
    return false;
  }
  for (const Share& share : work) {
    if (share.refused == SIZE_MAX) continue;
    const RecordSpan& span = data.spans[share.refused];
    error = LoadError{displayName(data.inputs[data.inputOf(share.refused)]), span.line,
                      "the store refused a value of the record"};
    removeObjects(store, data.records.listed());
    return false;
  }
  noteDeclarations(shape, options, data);
  return true;
}

}  // namespace

std::optional<Dataset> loadJsonLines(std::vector<InputText> inputs, const LoadOptions& options,
                                     zk::Store& store, LoadError& error) {
  Dataset data;
  data.format = DataFormat::jsonLines;
  std::vector<size_t> begins;
  if (!joinInputs(inputs, data, begins, error)) return std::nullopt;
  static_assert(simdjson::SIMDJSON_PADDING <= TextBytes::mappedPadding);
  data.text.pad(simdjson::SIMDJSON_PADDING);
  data.spans = splitLines(data.text, begins);

  // Each thread reads a contiguous share of the records into a shape and a
  // log of its own; the shapes are then merged in record order, as one
  // reader would have settled them, and the logs written in that order.
  size_t shares =
      std::clamp<size_t>(data.spans.size() / recordsPerShare, 1, std::max(options.threads, 1U));
  std::vector<Share> work;
  auto shareBegin = [&](size_t i) {
    return i == shares ? data.spans.size()
                       : data.spans.size() * i / shares / recordsPerShare * recordsPerShare;
  };
  for (size_t i = 0; i < shares; ++i)
    work.emplace_back(shareBegin(i), shareBegin(i + 1), data, options.declared);
  WriteWhileReading writing;
  const bool writesWhileReading = options.writeWhileReading && shares > 1 &&
                                  !options.declared.empty() && !options.declaredOnly &&
                                  options.intoClass == 0 &&
                                  declarationsCoverFirstRecords(data, options, work);
  if (writesWhileReading) {
    if (!prepareWriteWhileReading(options, store, data, writing, error)) return std::nullopt;
    for (Share& share : work) {
      share.writing = &writing;
      share.log->reuseBlocks();
    }
  }
  {
    // The first share, read on this thread, stands for all in the progress
    // line: the shares are of one size and read at one pace.
    Progress progress("reading " + data.file, options.showProgress, data.spans.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < shares; ++i)
      threads.emplace_back([&data, &share = work[i]] {
        // Out of memory on a helping thread reaches the caller as on its own.
        try {
          share.read(data, nullptr, 0);
        } catch (...) {
          share.thrown = std::current_exception();
        }
      });
    std::exception_ptr thrown;
    try {
      work[0].read(data, &progress, shares);
    } catch (...) {
      thrown = std::current_exception();
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 1; i < shares && !thrown; ++i) thrown = work[i].thrown;
    if (thrown) std::rethrow_exception(thrown);
  }

  // A record the class lacks sends the load back to the start, before any
  // problem of the records is told: read as one reader would, they may
  // hold another.
  if (std::any_of(work.begin(), work.end(), [](const Share& share) { return share.outgrown; })) {
    error = readAgain();
    return std::nullopt;
  }
  Shape& shape = *work[0].shape;
  for (size_t i = 0; i < shares; ++i) {
    Share& share = work[i];
    if (i > 0) {
      Shape::NodeMap map;
      if (!shape.absorb(*share.shape, map)) {
        error = shape.error();
        error.file = displayName(data.inputs[share.inputOfLine(data, error.line)]);
        return std::nullopt;
      }
      share.log->renamePlaces([&](const ShapeNode* node) { return map.at(node); });
    }
    if (!share.problem.empty() || !share.shape->error().problem.empty()) {
      const RecordSpan& span = data.spans[share.failed];
      error =
          share.problem.empty() ? share.shape->error() : LoadError{"", span.line, share.problem};
      // The share saw only its own records: the record read again against
      // the shape of all records before it tells what one reader would.
      if (i > 0 && share.problem.empty()) {
        ValueLog scratch(shape.root());
        RecordReader reader(shape, scratch);
        std::string problem;
        size_t ignored = 0;
        parseRecords(
            data.text, std::span<const RecordSpan>(&span, 1),
            [&](size_t, const ParsedRecord& parsed) { return reader.record(parsed, span.line); },
            ignored, problem);
        if (!reader.problem().empty())
          error = LoadError{"", span.line, reader.problem()};
        else if (!shape.error().problem.empty())
          error = shape.error();
      }
      error.file = displayName(data.inputs[data.inputOf(share.failed)]);
      return std::nullopt;
    }
  }
  if (writesWhileReading) {
    if (!finishWriteWhileReading(work, shape, options, store, data, error)) return std::nullopt;
  } else if (!defineRecordClass(shape, options, store, data, error)) {
    return std::nullopt;
  }
  if (std::optional<WriteNode> plan = makeWritePlan(shape, store, data.typeNumber))
    data.paths = storedPaths(*plan);
  if (!writesWhileReading && !writeShares(work, store, data, error)) return std::nullopt;
  return data;
}

std::optional<Dataset> loadJsonLines(const std::string& file, const LoadOptions& options,
                                     zk::Store& store, LoadError& error) {
  std::vector<InputText> inputs(1);
  inputs[0].name = file;
  if (!readInput(inputs[0], error)) return std::nullopt;
  return loadJsonLines(std::move(inputs), options, store, error);
}

}  // namespace zqrtool
