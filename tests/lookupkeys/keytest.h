// Predicates parsed over a class with an attribute of every base type, and the
// lookup keys built from their trees.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/parsing.h"
#include "qr/fields/lookupkeys.h"
#include "qr/tree/value.h"
#include "zkernel/store.h"

namespace keytest {

// A key with the fields a tree added; releases them as the query does.
struct BuiltKey {
  explicit BuiltKey(uint32_t typeNumber) : key(new zzLookupKey(typeNumber, 20)) {}
  ~BuiltKey() {
    zzqrDeleteKeyValues(key);
    delete key;
  }
  BuiltKey(const BuiltKey&) = delete;
  BuiltKey& operator=(const BuiltKey&) = delete;

  zzLookupKey* key;
  int count = 0;
};

// The tree of an accepted predicate over typeNumber, or null.
inline std::unique_ptr<zqrValue> parse(const char* text, uint32_t typeNumber) {
  return testsupport::acceptedTree(text, typeNumber);
}

// Builds the key as a query does: only from a truth-valued root.
inline std::unique_ptr<BuiltKey> buildKey(zqrValue& root, uint32_t typeNumber) {
  auto built = std::make_unique<BuiltKey>(typeNumber);
  if (root.getDataType() == zqrTruth) root.addLookupFields(typeNumber, *built->key, built->count);
  return built;
}

template <class T>
std::string bytesOf(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
inline std::string textOf(const char* text) { return std::string(text, std::strlen(text) + 1); }

// One field as the kernel sees it: relation, path and value bytes.
struct FieldShape {
  zzRelatOp relation;
  std::string path;
  std::string value;
  friend bool operator==(const FieldShape&, const FieldShape&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const FieldShape& f) {
  out << "{" << f.relation << " " << f.path << " ";
  for (unsigned char c : f.value) {
    static const char hex[] = "0123456789abcdef";
    out << hex[c >> 4] << hex[c & 15];
  }
  return out << "}";
}

// The shapes of the key's fields; a string value is read up to its NUL.
inline std::vector<FieldShape> shapesOf(const zzLookupKey& key) {
  std::vector<FieldShape> shapes;
  for (uint32_t i = 0; i < key.getNumberOfFields(); ++i) {
    const zzLookupFieldBase* field = key.getField(i);
    if (field == nullptr) continue;
    const char* value = static_cast<const char*>(field->getValue());
    shapes.push_back({field->getRelatOp(), field->getPath(),
                      value != nullptr ? std::string(value, field->getLength()) : std::string()});
  }
  return shapes;
}

class KeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    point = store.defineClass("Point", {{"x", ztiInt32}});
    sample =
        store.defineClass("Sample", {{"x", ztiInt32},          {"y", ztiInt32},
                                     {"z", ztiInt32},          {"c", ztiChar},
                                     {"i8", ztiInt8},          {"u8", ztiUInt8},
                                     {"i16", ztiInt16},        {"u16", ztiUInt16},
                                     {"u32", ztiUInt32},       {"i64", ztiInt64},
                                     {"u64", ztiUInt64},       {"c16", ztiChar16},
                                     {"c32", ztiChar32},       {"b", ztiBool},
                                     {"f", ztiFloat32},        {"d", ztiFloat64},
                                     {"name", ztiChar, 16},    {"wide", ztiChar16, 16},
                                     {"wider", ztiChar32, 16}, {"p", ztiReference, 0, 0, point}});
    ASSERT_NE(sample, 0u);
  }
  void TearDown() override { store.reset(); }

  zk::Store& store = zk::Store::instance();
  uint32_t point = 0;
  uint32_t sample = 0;
};

}  // namespace keytest
