// The class and objects the predicate targets evaluate against: one attribute
// of every base type the language reads (texts of all three widths, an array,
// an embedded object, a reference), and objects whose values sit at the edges
// (zeros, extremes, NaN, empty texts), each attribute indexed so that a key's
// candidates can be checked against a scan.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zkernel/errors.h"
#include "zkernel/store.h"
#include "zkernel/threads.h"

namespace fuzzing {

inline void quietKernel() {
  // Signalled errors would pile up in the kernel's record; nobody reads them.
  static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))->errorHandler =
      zzNullErrorHandler;
}

struct Fixture {
  uint32_t part = 0;
  uint32_t item = 0;
  std::vector<zpiHandle<zzObj>> objects;

  Fixture() {
    zk::Store& store = zk::Store::instance();
    part = store.defineClass("Part", {{"n", ztiInt32}, {"t", ztiChar, 8}});
    item = store.defineClass("Item", {{"c", ztiChar},
                                      {"i8", ztiInt8},
                                      {"b", ztiUInt8},
                                      {"h", ztiInt16},
                                      {"uh", ztiUInt16},
                                      {"i", ztiInt32},
                                      {"ui", ztiUInt32},
                                      {"j", ztiInt64},
                                      {"u", ztiUInt64},
                                      {"g", ztiFloat32},
                                      {"f", ztiFloat64},
                                      {"ok", ztiBool},
                                      {"s", ztiChar, 16},
                                      {"w", ztiChar16, 16},
                                      {"x", ztiChar32, 16},
                                      {"list", ztiInt16, 0, 4},
                                      {"e", ztiEmbedded, 0, 0, part},
                                      {"r", ztiReference, 0, 0, part}});
    const zpiHandle<zzObj> target = store.createObject(part);
    set(part, target, "n", [&](const zk::Slot& slot) { store.setInteger(target, slot, 42); });
    set(part, target, "t", [&](const zk::Slot& slot) { store.setText(target, slot, "bolt"); });

    objects.push_back(store.createObject(item));  // all zero, empty texts, null reference
    objects.push_back(edgeObject(target, std::numeric_limits<int64_t>::min(), -1.5, "Apple", "pear",
                                 "\xC3\xA9t\xC3\xA9"));
    objects.push_back(edgeObject(target, std::numeric_limits<int64_t>::max(),
                                 std::numeric_limits<double>::quiet_NaN(), "Zoe1234", "", "a.b"));
    objects.push_back(edgeObject(zpiHandle<zzObj>(), -7, std::numeric_limits<double>::infinity(),
                                 "ab(c", "x{2}", ""));
    for (const char* path : {"c", "i8", "b", "h", "uh", "i", "ui", "j", "u", "g", "f", "ok", "s",
                             "w", "x", "list[1]", "e.n", "e.t"})
      store.createIndex(item, path);
  }

 private:
  template <class Write>
  static void set(uint32_t type, zpiHandle<zzObj>, const char* path, Write write) {
    if (auto slot = zk::Store::instance().slot(type, path)) write(*slot);
  }

  zpiHandle<zzObj> edgeObject(zpiHandle<zzObj> target, int64_t integer, double floating,
                              const char* s, const char* w, const char* x) {
    zk::Store& store = zk::Store::instance();
    const zpiHandle<zzObj> object = store.createObject(item);
    // Each writer refuses what does not fit its attribute; the value then
    // stays zero, which is an edge too.
    for (const char* path : {"c", "i8", "b", "h", "uh", "i", "ui", "j", "list[1]", "e.n"})
      set(item, object, path, [&](const zk::Slot& slot) {
        if (!store.setInteger(object, slot, integer))
          store.setInteger(object, slot, integer < 0 ? -1 : 1);
      });
    set(item, object, "u", [&](const zk::Slot& slot) {
      store.setUnsigned(object, slot, static_cast<uint64_t>(integer));
    });
    set(item, object, "ok", [&](const zk::Slot& slot) { store.setInteger(object, slot, 1); });
    for (const char* path : {"g", "f"})
      set(item, object, path,
          [&](const zk::Slot& slot) { store.setFloat(object, slot, floating); });
    set(item, object, "s", [&](const zk::Slot& slot) { store.setText(object, slot, s); });
    set(item, object, "e.t", [&](const zk::Slot& slot) { store.setText(object, slot, s); });
    set(item, object, "w", [&](const zk::Slot& slot) { store.setText(object, slot, w); });
    set(item, object, "x", [&](const zk::Slot& slot) { store.setText(object, slot, x); });
    set(item, object, "r", [&](const zk::Slot& slot) { store.setReference(object, slot, target); });
    return object;
  }
};

}  // namespace fuzzing
