// A class with one attribute of every base type, strings of every width, an
// embedded object, an array, a reference and a base-class member, and field
// values made as a parse makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/capture.h"
#include "common/parsing.h"
#include "qr/fields/fieldvalue.h"
#include "qr/parsestate.h"
#include "zkernel/store.h"

namespace fieldtest {

class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    inner = store.defineClass("Inner", {{"v", ztiInt16}});
    part = store.defineClass("Part", {{"partNo", ztiInt32}});
    sample = store.defineClass("Sample",
                               {{"c", ztiChar},
                                {"i8", ztiInt8},
                                {"u8", ztiUInt8},
                                {"i16", ztiInt16},
                                {"u16", ztiUInt16},
                                {"i32", ztiInt32},
                                {"u32", ztiUInt32},
                                {"f32", ztiFloat32},
                                {"f64", ztiFloat64},
                                {"i64", ztiInt64},
                                {"u64", ztiUInt64},
                                {"c16", ztiChar16},
                                {"c32", ztiChar32},
                                {"b", ztiBool},
                                {"text", ztiChar, 16},
                                {"text8", ztiInt8, 16},
                                {"text16", ztiChar16, 16},
                                {"text32", ztiChar32, 16},
                                {"codes", ztiInt32, 4},
                                {"inner", ztiEmbedded, 0, 0, 1},
                                {"list", ztiInt32, 0, 3},
                                {"next", ztiReference, 0, 0, 3},
                                {"bytes", ztiUInt8, 4},
                                {"wides", ztiUInt64, 2}},
                               part);
    ASSERT_EQ(sample, 3u);
    other = store.defineClass("Other", {{"i32", ztiInt32}});
    object = store.createObject(sample);
    startParse("");
  }
  void TearDown() override {
    parseResult = nullptr;
    store.reset();
  }

  void startParse(const char* text) { testsupport::startParse(text, sample); }

  // A field value made as the parser makes one, during a parse of sample.
  std::unique_ptr<zqrFieldValue> field(const char* path) {
    auto made = std::make_unique<zqrFieldValue>(path);
    EXPECT_EQ(parseResult, made.get());
    EXPECT_EQ(parseOk, 1) << path;
    return made;
  }

  // The tree of an accepted predicate on sample, or null.
  std::unique_ptr<zqrValue> parse(const char* text) {
    return testsupport::acceptedTree(text, sample);
  }

  // The predicate's answer for object: 1 true, 0 false, -1 not computable,
  // -2 refused by the parser.
  int answer(const char* text, zpiHandle<zzObj> target) {
    std::unique_ptr<zqrValue> root = parse(text);
    if (!root) return -2;
    if (root->evaluate(target) == 0) return -1;
    return root->getTruth() ? 1 : 0;
  }
  int answer(const char* text) { return answer(text, object); }

  zk::Slot slot(const char* path) {
    auto found = store.slot(sample, path);
    EXPECT_TRUE(found.has_value()) << path;
    return found.value_or(zk::Slot{});
  }
  template <class T>
  void setRaw(const char* path, T value, zpiHandle<zzObj> target = {}) {
    if (target.isEmpty()) target = object;
    ASSERT_TRUE(store.setBytes(target, slot(path), &value, sizeof value)) << path;
  }
  void setText(const char* path, const char* utf8, zpiHandle<zzObj> target = {}) {
    if (target.isEmpty()) target = object;
    ASSERT_TRUE(store.setText(target, slot(path), utf8)) << path;
  }

  zk::Store& store = zk::Store::instance();
  uint32_t inner = 0, part = 0, sample = 0, other = 0;
  zpiHandle<zzObj> object;
};

using testsupport::stdoutOf;

}  // namespace fieldtest
