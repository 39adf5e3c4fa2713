// Uses what the installed headers and libraries offer: the kernel's store and
// query path through the plug-in that loading libzqr installed, a query set
// up directly with a user operator, and the regular-expression helpers.
#include <qr/tree/strings.h>
#include <qr/zqrSetup.h>
#include <zkernel/query.h>
#include <zkernel/store.h>

#include <cstdio>
#include <cstring>

namespace {

bool sameText(const void* left, const void* right, int32_t, int32_t) {
  return std::strcmp(static_cast<const char*>(left), static_cast<const char*>(right)) == 0;
}

}  // namespace

int main() {
  zk::Store& store = zk::Store::instance();
  uint32_t item = store.defineClass("Item", {{"price", ztiInt64}, {"name", ztiChar, 16}});
  zk::Slot price = *store.slot(item, "price");
  zk::Slot name = *store.slot(item, "name");
  const char* names[] = {"tea", "coffee", "cocoa", "water", "juice"};
  for (int i = 0; i < 5; ++i) {
    zpiHandle<zzObj> object = store.createObject(item);
    store.setInteger(object, price, i * 10);
    store.setText(object, name, names[i]);
  }

  zk::QueryResult viaKernel = zk::runQuery(item, "price >= 20 && name =~ \"c.*\"");

  zqrUserOperatorSet operators;
  operators.registerOperator("is", sameText);
  zqrQueryForQR query;
  int qualified = 0;
  if (query.setup("name is \"water\"", item, &operators) == 1) {
    for (zpiHandle<zzObj> object : store.objectsOf(item)) {
      int status = 0;
      if (query.evaluate(object, &status)) ++qualified;
    }
  }

  regex_t pattern;
  bool matches = zqrCompileRE("TE.", &pattern, 1) && zqrExecRE("tea", &pattern);
  zqrFreeRE(&pattern);

  std::printf("kernel %zu, direct %d, regex %s\n", viaKernel.qualified, qualified,
              matches ? "yes" : "no");
  return viaKernel.qualified == 1 && qualified == 1 && matches ? 0 : 1;
}
