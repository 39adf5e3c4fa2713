// Using the query library directly from an application: parse a predicate
// once (with an operator of the application's own), evaluate it against the
// objects of the store, build its index lookup key, hear about bad
// predicates, and use the regular-expression helpers.
//
// Linking libzqr is all the set-up there is: its load-time initialisation
// installs the plug-in and makes the parser's lock before main runs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qr/tree/strings.h"
#include "qr/zqrSetup.h"
#include "zkernel/store.h"

namespace {

struct Product {
  const char* name;
  int32_t stock;
  double price;
};

// An application's operator: "name startswith prefix".  The library hands
// over pointers to the operands' values and their type codes (3: 8-bit text).
bool startsWith(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  if (leftType != zqrString || rightType != zqrString) return false;
  if (left == nullptr || right == nullptr) return false;  // an attribute without a value
  const auto* text = static_cast<const char*>(left);
  const auto* prefix = static_cast<const char*>(right);
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Parse errors arrive through the kernel's error channel, on the thread that
// parses.  This handler prints them; without one the kernel records them.
void printError(int, const zzError& error) {
  std::printf("error %d: %s\n", error.number, error.message);
}

const Product products[] = {
    {"green tea", 12, 4.5}, {"green apple", 0, 0.8}, {"black tea", 30, 3.9}, {"grapes", 7, 2.2}};

// A class of the store with one object per product, and an index on price.
uint32_t defineProducts(zk::Store& store, std::vector<zpiHandle<zzObj>>& objects) {
  const uint32_t type = store.defineClass(
      "Product", {{"name", ztiChar, 24}, {"stock", ztiInt32}, {"price", ztiFloat64}});
  const zk::Slot name = *store.slot(type, "name");
  const zk::Slot stock = *store.slot(type, "stock");
  const zk::Slot price = *store.slot(type, "price");
  for (const Product& p : products) {
    zpiHandle<zzObj> object = store.createObject(type);
    store.setText(object, name, p.name);
    store.setInteger(object, stock, p.stock);
    store.setFloat(object, price, p.price);
    objects.push_back(object);
  }
  store.createIndex(type, "price");
  return type;
}

}  // namespace

int main() {
  zk::Store& store = zk::Store::instance();
  std::vector<zpiHandle<zzObj>> objects;
  const uint32_t type = defineProducts(store, objects);

  auto* session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
  session->errorHandler = printError;

  // The operators a parse may use are those of the set passed to setup.  The
  // set must not change while a parse that uses it runs.
  zqrUserOperatorSet operators;
  if (operators.registerOperator("startswith", startsWith) != 1) return 1;

  zqrQueryForQR query;
  const char* predicate = "name startswith \"green\" && price > 1";
  if (query.setup(predicate, type, &operators) != 1) return 1;
  std::printf("%s:\n", predicate);
  for (size_t i = 0; i < objects.size(); ++i) {
    // status 0 would mean the object's attributes could not be read.
    int status = 0;
    if (query.evaluate(objects[i], &status)) std::printf("  %s\n", products[i].name);
  }

  // The lookup key holds a field for each comparison of an attribute with a
  // constant in an and-chain; the user operator gives none.  The key, its
  // fields and their values belong to the query, which releases them.
  const bool indexServes = query.buildLookupKey(zpiHandle<zzObj>(), type);
  const zzLookupKey* key = query.getLookupKey();
  std::printf("  lookup key: %u field(s), index serves it: %s\n", key->getNumberOfFields(),
              indexServes ? "yes" : "no");
  for (uint32_t i = 0; i < key->getNumberOfFields(); ++i) {
    const zzLookupFieldBase* field = key->getField(i);
    std::printf("    %s, relation %d, value %g\n", field->getPath().c_str(), field->getRelatOp(),
                *static_cast<const double*>(field->getValue()));
  }

  // A predicate that does not parse: setup answers 0 and the handler has
  // heard the first error with its position.
  if (query.setup("price > > 2", type, nullptr) != 0) return 1;

  // The regular-expression helpers match whole texts, in extended syntax.
  regex_t re{};
  if (!zqrCompileRE("gr(ee|a)[a-z ]*", &re, 0)) return 1;
  const char* const texts[] = {"green tea", "grapes", "black tea"};
  for (const char* text : texts)
    std::printf("\"%s\" %s\n", text, zqrExecRE(text, &re) ? "matches" : "does not match");
  zqrFreeRE(&re);

  session->errorHandler = nullptr;
  return 0;
}
