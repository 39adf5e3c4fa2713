// The interfaces a query plug-in implements, and its installation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zkernel/export.h"
#include "zkernel/objects.h"

class zzLookupKey;

// What the kernel receives for one class and one predicate.  The operation
// order is the kernel's interface; do not reorder.
class ZK_EXPORT zzVirtualObjectQualifier {
 public:
  virtual ~zzVirtualObjectQualifier();
  virtual uint32_t getTypeNumber() const = 0;
  virtual void* unsupportedNull() = 0;
  virtual void* baseDefaultZero();  // answered by the kernel: null
  virtual const char* getPredicate() const = 0;
  virtual const char16_t* getWidePredicate() const = 0;
  virtual void prepare() = 0;
  virtual bool isPrepared() const = 0;
  virtual bool qualifies(zpiHandle<zzObj>& object, void* reserved1, void* reserved2,
                         int* status) = 0;
  virtual bool qualifies(zpiHandle<zzObj>& object, void* reserved, int* status) = 0;
  virtual bool buildLookupKey(zpiHandle<zzObj> handle) = 0;
  virtual zzLookupKey* getLookupKey() const = 0;
  virtual zzVirtualObjectQualifier* unsupportedSelf() = 0;
  // Qualifies count objects at once.  Writes the positions (0 .. count-1) of
  // the qualifying objects to qualifying in ascending order and returns how
  // many there are; failures grows by the objects whose status was 0.  The
  // answers are those of qualifies; this form calls it once per object, and a
  // plug-in may answer a batch at a time instead.  qualifying is null when
  // the caller wants only how many qualify.  Added last, so that the
  // operations above keep their places.
  virtual size_t qualifyBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                              size_t& failures);
  // qualifyBatch for a stretch of the store: objects[i] is the i-th of count
  // consecutive live objects of the class that lie in one chunk, so a
  // plug-in may read their values through ztiQuery::stretchRun without
  // looking at each handle.  Same answers; this form is qualifyBatch.
  virtual size_t qualifyStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                size_t& failures);
  // qualifyStretch before the handles are made: room[0] is the stretch's
  // first object and room holds count handles, of which a plug-in makes
  // those it needs (zpiStretchHandles).  One that reads every value through
  // ztiQuery::stretchRun needs none, and a scan that only counts then writes
  // no handle per object.  This form makes them all and calls
  // qualifyStretch.
  virtual size_t qualifyStretchFrom(zpiHandle<zzObj>* room, size_t count, uint32_t* qualifying,
                                    size_t& failures);
  // Whether the answers and everything else a qualification does are the
  // same whatever order the objects come in: no code of an application runs
  // and nothing is printed or signalled for an object.  A query that only
  // counts may then qualify an index's candidates in the index's order and
  // spare putting them in creation order.  This form answers false.
  virtual bool answersInAnyOrder() const;
};

// The kernel's query processor.  The operation order is the kernel's interface.
class ZK_EXPORT zpiQueryPlugin {
 public:
  virtual zzVirtualObjectQualifier* createObjectQualifier() = 0;
  virtual zzVirtualObjectQualifier* createObjectQualifier(uint32_t typeNumber,
                                                          const char16_t* predicate) = 0;
  virtual zzVirtualObjectQualifier* createObjectQualifier(uint32_t typeNumber,
                                                          const char* predicate) = 0;
  virtual ~zpiQueryPlugin();
};

extern "C" {
// handles[0] is the first object of a stretch (qualifyStretchFrom): writes
// the handles of its objects begin .. end-1 to handles[begin .. end-1].
ZK_EXPORT void zpiStretchHandles(zpiHandle<zzObj>* handles, size_t begin, size_t end);
// Makes plugin the kernel's query plug-in (the last one installed wins).
ZK_EXPORT void zpiSetQueryPlugin(zpiQueryPlugin* plugin);
}

namespace zk {
// The installed query plug-in, or null.
ZK_EXPORT zpiQueryPlugin* installedQueryPlugin();
// How many installations the kernel has seen.
ZK_EXPORT int queryPluginInstallations();
}  // namespace zk
