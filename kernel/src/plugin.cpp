// Installation of the query plug-in.
#include "zkernel/plugin.h"

#include <atomic>

#include "storeimpl.h"

namespace {
// Not owned here: replacing the plug-in deletes nothing. Atomic because helper threads load it
// while making their qualifiers.
std::atomic<zpiQueryPlugin*> installedPlugin{nullptr};
std::atomic<int> installations{0};
}  // namespace

zzVirtualObjectQualifier::~zzVirtualObjectQualifier() = default;
void* zzVirtualObjectQualifier::baseDefaultZero() { return nullptr; }

// Asks object by object. Positions count from objects[0]: if the second and fourth of four
// qualify, qualifying gets 1, 3 and the result is 2. failures is added to, never reset.
size_t zzVirtualObjectQualifier::qualifyBatch(zpiHandle<zzObj>* objects, size_t count,
                                              uint32_t* qualifying, size_t& failures) {
  size_t found = 0;
  for (size_t i = 0; i < count; ++i) {
    // Cleared for each object, since a false answer with status still 0 counts as a failure.
    int status = 0;
    if (qualifies(objects[i], nullptr, &status)) {
      if (qualifying != nullptr) qualifying[found] = static_cast<uint32_t>(i);
      ++found;
    } else if (status == 0) {
      ++failures;
    }
  }
  return found;
}

size_t zzVirtualObjectQualifier::qualifyStretch(zpiHandle<zzObj>* objects, size_t count,
                                                uint32_t* qualifying, size_t& failures) {
  return qualifyBatch(objects, count, qualifying, failures);
}

// False keeps even plain counts in creation order.
bool zzVirtualObjectQualifier::answersInAnyOrder() const { return false; }

// Only room[0] is set on entry, but room must hold count handles.
size_t zzVirtualObjectQualifier::qualifyStretchFrom(zpiHandle<zzObj>* room, size_t count,
                                                    uint32_t* qualifying, size_t& failures) {
  zpiStretchHandles(room, 1, count);
  return qualifyStretch(room, count, qualifying, failures);
}

// The objects of a stretch are consecutive in their class, and so are their ids.
void zpiStretchHandles(zpiHandle<zzObj>* handles, size_t begin, size_t end) {
  // Ids count from handles[0], not from begin: with first 500, begin 1 and end 3, handles 501 and
  // 502 are written.
  const uint64_t first = zk::idOf(handles[0]);
  for (size_t i = begin; i < end; ++i) handles[i] = zk::handleOf(first + i);
}

zpiQueryPlugin::~zpiQueryPlugin() = default;

void zpiSetQueryPlugin(zpiQueryPlugin* plugin) {
  installedPlugin.store(plugin);
  // Raised after the store, so whoever sees the new number also sees that plug-in or a later one.
  installations.fetch_add(1);
}

namespace zk {
zpiQueryPlugin* installedQueryPlugin() { return installedPlugin.load(); }
int queryPluginInstallations() { return installations.load(); }
}  // namespace zk
