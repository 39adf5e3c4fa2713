// A small schema that uses every kind of attribute: a base class with a
// member the derived class hides, strings of three widths, an embedded object,
// arrays of scalars and of embedded objects, and references.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/capture.h"
#include "zkernel/store.h"

namespace storetest {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    point = store.defineClass("Point", {{"x", ztiInt32}, {"y", ztiInt32}});
    base = store.defineClass("Base", {{"id", ztiUInt32}, {"shared", ztiInt16}});
    node = store.defineClass("Node",
                             {{"shared", ztiInt64},
                              {"value", ztiInt32},
                              {"name", ztiChar, 8},
                              {"wide", ztiChar16, 4},
                              {"wider", ztiChar32, 4},
                              {"codes", ztiInt32, 3},
                              {"pos", ztiEmbedded, 0, 0, 1},
                              {"corners", ztiEmbedded, 0, 3, 1},
                              {"list", ztiInt16, 0, 4},
                              {"next", ztiReference, 0, 0, 3},
                              {"origin", ztiReference, 0, 0, 1},
                              {"flag", ztiBool}},
                             2);
    ASSERT_EQ(point, 1u);
    ASSERT_EQ(base, 2u);
    ASSERT_EQ(node, 3u);
  }
  void TearDown() override { store.reset(); }

  zk::Slot slotOf(uint32_t type, const char* path) {
    auto found = store.slot(type, path);
    EXPECT_TRUE(found.has_value()) << path;
    return found.value_or(zk::Slot{});
  }

  zk::Store& store = zk::Store::instance();
  uint32_t point = 0;
  uint32_t base = 0;
  uint32_t node = 0;
};

using testsupport::stdoutOf;

}  // namespace storetest
