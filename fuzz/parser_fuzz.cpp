// Any text through the parser: parse it as the query object does, evaluate
// what is accepted against an object, print and destroy whatever was built.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qr/frontend/parser.h"
#include "qr/parsestate.h"
#include "qr/tree/value.h"
#include "qr/useroperators.h"
#include "zkernel/store.h"
#include "zkernel/threads.h"

namespace {

// Bound to both user operators; it answers true without reading either value pointer.
bool anything(const void*, const void*, int32_t, int32_t) { return true; }

// Built once and shared by every input, so what an evaluation sees does not depend on earlier
// texts as long as the object stays unchanged.
struct Fixture {
  uint32_t typeNumber = 0;
  zpiHandle<zzObj> object;
  zqrUserOperatorSet operators;

  Fixture() {
    zk::Store& store = zk::Store::instance();
    // The type number must come first: creating the object and resolving the paths in set both use
    // it.
    typeNumber = store.defineClass("Item", {{"i", ztiInt32},
                                            {"j", ztiInt64},
                                            {"u", ztiUInt64},
                                            {"b", ztiUInt8},
                                            {"f", ztiFloat64},
                                            {"g", ztiFloat32},
                                            {"s", ztiChar, 16},
                                            {"w", ztiChar16, 16},
                                            {"list", ztiInt16, 0, 4}});
    object = store.createObject(typeNumber);
    set("i", [&](const zk::Slot& slot) { store.setInteger(object, slot, -7); });
    set("u", [&](const zk::Slot& slot) { store.setUnsigned(object, slot, ~uint64_t{0}); });
    set("f", [&](const zk::Slot& slot) { store.setFloat(object, slot, 2.5); });
    set("s", [&](const zk::Slot& slot) { store.setText(object, slot, "Apple"); });
    set("w", [&](const zk::Slot& slot) { store.setText(object, slot, "pear"); });
    set("list[1]", [&](const zk::Slot& slot) { store.setInteger(object, slot, 3); });
    operators.registerOperator("like", anything);
    operators.registerOperator("~", anything);
  }

  template <class Write>
  void set(const char* path, Write write) {
    // A path that does not resolve is skipped silently, leaving that attribute unset.
    if (auto slot = zk::Store::instance().slot(typeNumber, path)) write(*slot);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Signalled errors would pile up in the kernel's record; dumps and
  // diagnostics are of no interest here.
  static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))->errorHandler =
      zzNullErrorHandler;
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  // Without a first byte, data[0] would read past the input and size - 1 would wrap around.
  if (size == 0) return 0;
  // The first byte says whether user operators take part.
  const bool withOperators = (data[0] & 1) != 0;
  // The copy adds the terminating NUL the input lacks, and must outlive the parse because the
  // globals below point into it.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Parser state is global, so each input sets it afresh; otherwise an earlier error would carry
  // over.
  errorReported = 0;
  parseInput = text.c_str();
  parseCursor = text.c_str();
  parseTypeNumber = fixture.typeNumber;
  // A first byte of '1' (0x31) has bit 0 set and passes the operators; '0' (0x30) passes null.
  parseOperatorSet = withOperators ? &fixture.operators : nullptr;
  const int result = parsePredicate();
  zqrValue* root = parseResult;
  // The tree is owned here from now on; clearing the global leaves no pointer to it after the
  // delete.
  parseResult = nullptr;
  // A tree may exist even after a failed parse, so all three conditions guard evaluation, while
  // printing and deletion below also cover rejected trees.
  if (result == 0 && !errorReported && root) {
    if (root->evaluate(fixture.object)) (void)root->getTruth();
  }
  if (root) root->print(0);
  delete root;
  return 0;
}
