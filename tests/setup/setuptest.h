// A small class of the store with a few objects, and helpers to look at what
// the kernel was told, shared by the plug-in frame's tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qr/parsestate.h"
#include "qr/zqrSetup.h"
#include "zkernel/errors.h"
#include "zkernel/plugin.h"
#include "zkernel/store.h"

namespace setuptest {

struct Item {
  int32_t x;
  int32_t y;
  const char* name;
  double price;
};

// x, y, name, price of the objects made by ItemStore, in creation order.
inline const std::vector<Item>& items() {
  static const std::vector<Item> all = {
      {1, 10, "apple", 0.5}, {2, 20, "banana", 1.25}, {3, 30, "cherry", 4.0},
      {4, 40, "date", 2.5},  {5, 50, "apricot", 3.0}, {6, 60, "fig", 0.75},
  };
  return all;
}

class ItemStore : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    zk::clearReports();
    type = store.defineClass("Item", {{"x", ztiInt32},
                                      {"y", ztiInt32},
                                      {"name", ztiChar, 16},
                                      {"price", ztiFloat64},
                                      {"partner", ztiReference, 0, 0, 1}});
    ASSERT_EQ(type, 1u);
    for (const Item& item : items()) objects.push_back(make(item));
  }
  void TearDown() override {
    store.reset();
    zk::clearReports();
  }

  zpiHandle<zzObj> make(const Item& item) {
    zpiHandle<zzObj> object = store.createObject(type);
    EXPECT_TRUE(store.setInteger(object, slot("x"), item.x));
    EXPECT_TRUE(store.setInteger(object, slot("y"), item.y));
    EXPECT_TRUE(store.setText(object, slot("name"), item.name));
    EXPECT_TRUE(store.setFloat(object, slot("price"), item.price));
    return object;
  }

  zk::Slot slot(const char* path) { return store.slot(type, path).value_or(zk::Slot{}); }

  // Indices (into items()) of the objects the query accepts.
  std::vector<size_t> accepted(zqrQueryForQR& query) {
    std::vector<size_t> found;
    for (size_t i = 0; i < objects.size(); ++i)
      if (query.evaluate(objects[i], nullptr)) found.push_back(i);
    return found;
  }

  zk::Store& store = zk::Store::instance();
  uint32_t type = 0;
  std::vector<zpiHandle<zzObj>> objects;
};

// Whether another thread takes parserMutex within wait.  A lock that stays
// held makes the helper thread wait forever; it is detached so that the test
// still ends and reports.
inline bool anotherThreadTakesParserMutexWithin(std::chrono::milliseconds wait) {
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  std::thread([taken] {
    zosMutexLock(parserMutex);
    zosMutexUnlock(parserMutex);
    taken->set_value();
  }).detach();
  return done.wait_for(wait) == std::future_status::ready;
}

inline bool parserMutexIsFree() {
  return anotherThreadTakesParserMutexWithin(std::chrono::seconds(10));
}

// Puts back the plug-in installed when it was made, so that a test that
// makes plug-ins of its own leaves the kernel as it found it.
class RestoresInstalledPlugin {
 public:
  RestoresInstalledPlugin() : previous(zk::installedQueryPlugin()) {}
  ~RestoresInstalledPlugin() { zpiSetQueryPlugin(previous); }
  RestoresInstalledPlugin(const RestoresInstalledPlugin&) = delete;
  RestoresInstalledPlugin& operator=(const RestoresInstalledPlugin&) = delete;

 private:
  zpiQueryPlugin* previous;
};

inline std::vector<std::string> signalledMessages() {
  std::vector<std::string> messages;
  for (const zk::SignalledError& error : zk::signalledErrors()) messages.push_back(error.message);
  return messages;
}

}  // namespace setuptest
