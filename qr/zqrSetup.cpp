// The plug-in frame: what runs at load, the plug-in the kernel installs, the
// object qualifiers it hands out and the parsed predicate behind each one.
#include "qr/zqrSetup.h"

#include <memory>
#include <new>

#include "qr/batch/program.h"
#include "qr/evaluationplan.h"
#include "qr/fields/lookupkeys.h"
#include "qr/frontend/parser.h"
#include "qr/limits.h"
#include "qr/nodearena.h"
#include "qr/orderindependence.h"
#include "qr/parsestate.h"
#include "qr/tree/value.h"

zosMutex* parserMutex = nullptr;
zqrUserOperatorSet* zzUserDefinedOperators = nullptr;

namespace {

// The kernel and callers rely on these as they stand: the component index
// the kernel knows the library by, and the file its assertion reports name.
constexpr int zqrComponentIndex = 13;
constexpr const char* setupFile = "..\\qr\\zqrSetup";
constexpr const char* extensionPoint = "ObjectQualification";

// Reported when a qualifier without a predicate text is prepared: there is
// nothing to parse, and the kernel should hear why the query was refused.
const zzError noPredicateError{8010, "Query Processor: no predicate text"};
// Reported when the kernel has torn the library's component down and
// zqrProcessInit has not run since: without the lock, parses of several
// threads would share the parse state, so none is started.
const zzError noParserLockError{8010, "Query Processor: parser not initialised"};

// Holds the parser's lock for its lifetime, so that every way out of a parse,
// an exception included, leaves the lock free.  It unlocks the very mutex it
// locked.
class ParserLock {
 public:
  explicit ParserLock(zosMutex* mutex) : mutex_(mutex) { zosMutexLock(mutex_); }
  ~ParserLock() { zosMutexUnlock(mutex_); }
  ParserLock(const ParserLock&) = delete;
  ParserLock& operator=(const ParserLock&) = delete;

 private:
  zosMutex* mutex_;
};

// The nodes of the parse go to arena while the guard lives; whatever the
// parse left in parseResult and nobody adopted is destroyed when the guard
// ends, so that parseResult is null between parses on every path.
class ParseResultGuard {
 public:
  explicit ParseResultGuard(zqrNodeArena& arena) { parseNodeArena = &arena; }
  ~ParseResultGuard() {
    delete parseResult;
    parseResult = nullptr;
    parseNodeArena = nullptr;
  }
  ParseResultGuard(const ParseResultGuard&) = delete;
  ParseResultGuard& operator=(const ParseResultGuard&) = delete;

  zqrValue* adopt() {
    zqrValue* root = parseResult;
    parseResult = nullptr;
    return root;
  }
};

void reportUnsupported(int line) { zehAssertFailure(setupFile, line, "false"); }

}  // namespace

// ---------------------------------------------------------------------------
// zqrQueryForQR

zqrQueryForQR::~zqrQueryForQR() {
  releaseTree();
  releaseKey();
}

void zqrQueryForQR::releaseTree() {
  delete batch;
  batch = nullptr;
  batchTried = false;
  delete root;
  root = nullptr;
  rootTruth = nullptr;
  rootEvaluation = nullptr;
  zqrFreeNodeBlocks(nodeBlocks);
}

// The key records its fields without owning them; the fields and the values
// they point to belong to this query.
void zqrQueryForQR::releaseKey() {
  if (lookupKey == nullptr) return;
  zzqrDeleteKeyValues(lookupKey);
  delete lookupKey;
  lookupKey = nullptr;
}

int zqrQueryForQR::setup(const char* text, unsigned int typeNumber,
                         const zqrUserOperatorSet* operators) {
  // The old tree and key belong to this query alone: no lock needed.
  releaseTree();
  releaseKey();
  if (text == nullptr) {
    zzSignal(2, noPredicateError, nullptr);
    return 0;
  }
  if (parserMutex == nullptr) {
    zzSignal(2, noParserLockError, nullptr);
    return 0;
  }

  // Declared first so that it ends last: a refused or failed parse has
  // destroyed its nodes by then, and their blocks go with them.
  struct BlocksOfARefusedParse {
    zqrQueryForQR& query;
    ~BlocksOfARefusedParse() {
      if (query.root == nullptr) zqrFreeNodeBlocks(query.nodeBlocks);
    }
  } refused{*this};
  const ParserLock lock(parserMutex);
  zqrNodeArena arena(nodeBlocks);
  ParseResultGuard result(arena);
  errorReported = 0;
  parseInput = text;
  parseCursor = text;
  parseTypeNumber = typeNumber;
  parseOperatorSet = operators;
  // The parser accepts some texts whose nodes reported an error; those fail too.
  if (parsePredicate() != 0 || errorReported != 0) return 0;
  root = result.adopt();
  if (root == nullptr) return 0;
  const zqrRootPlan planned = zqrPlanEvaluation(root);
  rootTruth = planned.truth;
  rootEvaluation = planned.evaluate;
  return 1;
}

// Once per tree, whatever happens: a program that could not be made is not
// tried again for every batch.
void zqrQueryForQR::makeBatchProgram() {
  batchTried = true;
  if (root == nullptr) return;
  try {
    batch = zqrBatchProgram::compile(*root).release();
  } catch (const std::bad_alloc&) {
    // The tree answers alone, object by object; nothing is lost but speed.
    batch = nullptr;
  }
}

bool zqrQueryForQR::evaluate(zpiHandle<zzObj>& object, int* status) {
  int evaluated = 0;
  if (rootEvaluation != nullptr)
    evaluated = rootEvaluation(*root, object);
  else if (root != nullptr)
    evaluated = root->evaluate(object);
  if (status != nullptr) *status = evaluated;
  if (evaluated == 0) return false;
  return rootTruth != nullptr ? *rootTruth : root->getTruth();
}

size_t zqrQueryForQR::evaluateBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                    size_t& failures) {
  if (!batchTried) makeBatchProgram();
  if (batch != nullptr) return batch->qualify(objects, count, qualifying, failures);
  size_t found = 0;
  for (size_t i = 0; i < count; ++i) {
    int status = 0;
    if (evaluate(objects[i], &status)) {
      if (qualifying != nullptr) qualifying[found] = static_cast<uint32_t>(i);
      ++found;
    } else if (status == 0) {
      ++failures;
    }
  }
  return found;
}

size_t zqrQueryForQR::evaluateStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                      size_t& failures) {
  // A scan's first call is a stretch: the program is made here too, so that
  // its first batch reads in place like the rest.
  if (!batchTried) makeBatchProgram();
  if (batch != nullptr) return batch->qualify(objects, count, qualifying, failures, true);
  return evaluateBatch(objects, count, qualifying, failures);
}

size_t zqrQueryForQR::evaluateStretchFrom(zpiHandle<zzObj>* room, size_t count,
                                          uint32_t* qualifying, size_t& failures) {
  if (!batchTried) makeBatchProgram();
  if (batch != nullptr) return batch->qualify(room, count, qualifying, failures, true, false);
  zpiStretchHandles(room, 1, count);
  return evaluateBatch(room, count, qualifying, failures);
}

bool zqrQueryForQR::buildLookupKey(zpiHandle<zzObj> handle, uint32_t typeNumber) {
  if (root == nullptr) return false;
  // A key built before is replaced; keeping it would leak its fields and values.
  releaseKey();
  lookupKey = new zzLookupKey(typeNumber, zqrLookupKeyExpectedFields);
  int addedFields = 0;
  if (root->getDataType() == zqrTruth) root->addLookupFields(typeNumber, *lookupKey, addedFields);
  return addedFields > 0 && lookupKey->anyIndex(handle);
}

bool zqrQueryForQR::answersInAnyOrder() const { return zqrAnswersInAnyOrder(root); }

void zqrQueryForQR::dump() const {
  if (root != nullptr)
    root->print(0);
  else
    diagPrintf("(no tree)\n");
}

// ---------------------------------------------------------------------------
// zqrObjectQualifier

zqrObjectQualifier::zqrObjectQualifier(uint32_t typeNumber)
    : typeNumber(typeNumber), predicate(nullptr), widePredicate(nullptr) {}

zqrObjectQualifier::zqrObjectQualifier(uint32_t typeNumber, const char* predicate)
    : typeNumber(typeNumber), predicate(predicate), widePredicate(nullptr) {}

// The parser reads UTF-8 only, so a 16-bit text is converted once, here.
zqrObjectQualifier::zqrObjectQualifier(uint32_t typeNumber, const char16_t* widePredicate)
    : typeNumber(typeNumber), predicate(nullptr), widePredicate(widePredicate) {
  if (widePredicate == nullptr) return;
  utf8Copy = widePredicate;
  predicate = utf8Copy.head();
}

void* zqrObjectQualifier::unsupportedNull() {
  reportUnsupported(209);  // the kernel and callers rely on this line number as it stands
  return nullptr;
}

void zqrObjectQualifier::prepare() {
  if (query.setup(predicate, typeNumber, nullptr) != 0) prepared = true;
}

bool zqrObjectQualifier::qualifies(zpiHandle<zzObj>& object, void*, void*, int* status) {
  return query.evaluate(object, status);
}

bool zqrObjectQualifier::qualifies(zpiHandle<zzObj>& object, void*, int* status) {
  return query.evaluate(object, status);
}

size_t zqrObjectQualifier::qualifyBatch(zpiHandle<zzObj>* objects, size_t count,
                                        uint32_t* qualifying, size_t& failures) {
  return query.evaluateBatch(objects, count, qualifying, failures);
}

size_t zqrObjectQualifier::qualifyStretch(zpiHandle<zzObj>* objects, size_t count,
                                          uint32_t* qualifying, size_t& failures) {
  return query.evaluateStretch(objects, count, qualifying, failures);
}

size_t zqrObjectQualifier::qualifyStretchFrom(zpiHandle<zzObj>* room, size_t count,
                                              uint32_t* qualifying, size_t& failures) {
  return query.evaluateStretchFrom(room, count, qualifying, failures);
}

bool zqrObjectQualifier::buildLookupKey(zpiHandle<zzObj> handle) {
  return query.buildLookupKey(handle, typeNumber);
}

zzVirtualObjectQualifier* zqrObjectQualifier::unsupportedSelf() {
  reportUnsupported(196);  // the kernel and callers rely on this line number as it stands
  return this;
}

// ---------------------------------------------------------------------------
// zqrPlugin

zqrPlugin::zqrPlugin() {
  zpiSetQueryPlugin(this);
  zehAddToLog("zqrSetup", "Set zqrPlugin as the query library ", nullptr);
}

zzVirtualObjectQualifier* zqrPlugin::createObjectQualifier() {
  auto qualifier = std::make_unique<zqrObjectQualifier>(0);
  reportUnsupported(190);  // the kernel and callers rely on this line number as it stands
  return qualifier.release();
}

zzVirtualObjectQualifier* zqrPlugin::createObjectQualifier(uint32_t typeNumber,
                                                           const char16_t* predicate) {
  return new zqrObjectQualifier(typeNumber, predicate);
}

zzVirtualObjectQualifier* zqrPlugin::createObjectQualifier(uint32_t typeNumber,
                                                           const char* predicate) {
  return new zqrObjectQualifier(typeNumber, predicate);
}

zzVirtualObjectQualifier* zqrPlugin::createObjectQualifier(uint32_t typeNumber) {
  auto qualifier = std::make_unique<zqrObjectQualifier>(typeNumber);
  reportUnsupported(182);  // the kernel and callers rely on this line number as it stands
  return qualifier.release();
}

zpiQueryPlugin* createPlugin() { return new zqrPlugin; }

const char* extensionPointName() { return extensionPoint; }

// ---------------------------------------------------------------------------
// Process set-up

void zqrProcessTeardown() { zosMutexDestruct(&parserMutex); }

void zqrProcessInit() {
  if (zcmIsComponentRegistered(zqrComponentIndex)) return;
  zcmProcessInit();
  zosMutexConstruct(&parserMutex);
  zcmComponentRegister(zqrComponentIndex, zqrProcessTeardown, 0, nullptr, nullptr, nullptr);
}

namespace {

// The load sequence.  C++ orders dynamic initialisation only within one
// translation unit, by definition order, so all of it lives here: the set-up
// before the plug-in, the static plug-in, then the set-up after it.  By the
// time the kernel holds the plug-in, the user operator set and the parser's
// lock exist.
// The repeated zpiProcessInit calls are part of the load sequence the kernel
// and callers rely on as it stands: keep their number and places.
struct SetUpBeforePlugin {
  SetUpBeforePlugin() {
    zpiProcessInit();
    zpiProcessInit();
    zzUserDefinedOperators = new zqrUserOperatorSet;
    zpiProcessInit();
    zpiProcessInit();
    zqrProcessInit();
  }
};

struct SetUpAfterPlugin {
  SetUpAfterPlugin() {
    zpiProcessInit();
    zpiProcessInit();
    zpiProcessInit();
  }
};

const SetUpBeforePlugin setUpBeforePlugin;
zqrPlugin staticPlugin;
const SetUpAfterPlugin setUpAfterPlugin;

}  // namespace
