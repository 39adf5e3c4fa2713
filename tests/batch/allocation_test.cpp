// A batch program allocates its columns once: qualifying batches after the
// first allocates nothing, whatever the program's nodes read.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/countingallocator.h"
#include "common/parsing.h"
#include "qr/batch/columns.h"
#include "qr/batch/program.h"
#include "qr/tree/value.h"
#include "zkernel/store.h"

using testsupport::allocationCounter;

namespace {

TEST(BatchAllocation, NothingPerObjectOrBatchOnceWarm) {
  zk::Store& store = zk::Store::instance();
  store.reset();
  const uint32_t type = store.defineClass(
      "Row", {{"n", ztiInt64}, {"d", ztiFloat64}, {"s", ztiChar, 8}, {"w", ztiChar16, 8}});
  ASSERT_NE(type, 0u);
  std::vector<zpiHandle<zzObj>> objects;
  for (int i = 0; i < 3000; ++i) {
    zpiHandle<zzObj> object = store.createObject(type);
    if (i % 7 != 0) store.setInteger(object, store.slot(type, "n").value(), i);
    store.setFloat(object, store.slot(type, "d").value(), i * 0.5);
    store.setText(object, store.slot(type, "s").value(), i % 2 != 0 ? "ab" : "ba");
    if (i % 5 != 0) store.setText(object, store.slot(type, "w").value(), "\xC3\xA9t\xC3\xA9");
    objects.push_back(object);
  }
  // Columns of every kind, a pattern, and a wide text read object by object.
  const char* text =
      "(n / (n % 3) > 4 || d * 2.0 < 100.0) && s =~ \"a.*\" && (!(w == \"x\")) || s < \"b\"";
  std::unique_ptr<zqrValue> root = testsupport::acceptedTree(text, type);
  ASSERT_TRUE(root);
  std::unique_ptr<zqrBatchProgram> program = zqrBatchProgram::compile(*root);
  std::vector<uint32_t> qualifying(objects.size());
  size_t failures = 0;
  const size_t warm = program->qualify(objects.data(), objects.size(), qualifying.data(), failures);

  allocationCounter.arm();
  const size_t again =
      program->qualify(objects.data(), objects.size(), qualifying.data(), failures);
  allocationCounter.disarm();
  EXPECT_EQ(allocationCounter.allocations, 0);
  EXPECT_EQ(again, warm);
  EXPECT_GT(warm, 0u);
  store.reset();
}

// A column's memory may be one a program of this thread released: it still
// starts zeroed, and no two live columns share memory.
TEST(BatchColumns, ATakenColumnStartsZeroedWhateverItsMemoryHeldBefore) {
  std::vector<zqrColumn<int64_t>> used;
  for (int i = 0; i < 4; ++i) {
    used.push_back(zqrMakeColumn<int64_t>(1024));
    for (uint32_t p = 0; p < 1024; ++p) used.back()[p] = -1;
  }
  used.clear();
  std::vector<zqrColumn<int64_t>> taken;
  for (int i = 0; i < 5; ++i) {
    taken.push_back(zqrMakeColumn<int64_t>(1024));
    for (uint32_t p = 0; p < 1024; ++p) ASSERT_EQ(taken.back()[p], 0) << i << " " << p;
    for (uint32_t p = 0; p < 1024; ++p) taken.back()[p] = i;
  }
  for (int i = 0; i < 5; ++i)
    for (uint32_t p = 0; p < 1024; ++p) ASSERT_EQ(taken[i][p], i) << i << " " << p;
  // A narrower column of the same bytes, and one of a size never kept.
  zqrColumn<uint8_t> bytes = zqrMakeColumn<uint8_t>(8192);
  taken.clear();
  zqrColumn<uint8_t> again = zqrMakeColumn<uint8_t>(8192);
  for (uint32_t p = 0; p < 8192; ++p) ASSERT_EQ(again[p], 0) << p;
  zqrColumn<double> odd = zqrMakeColumn<double>(3);
  for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(odd[p], 0.0);
}

}  // namespace
