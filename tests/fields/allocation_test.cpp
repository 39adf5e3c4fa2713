// Evaluating attributes allocates nothing, planned or not: numbers and 8-bit
// texts are read in place, wider texts converted into a buffer that is kept.
#include <gtest/gtest.h>

#include "common/countingallocator.h"
#include "fieldtest.h"
#include "qr/evaluationplan.h"

using testsupport::allocationCounter;

namespace {

using Allocations = fieldtest::FieldTest;

TEST_F(Allocations, EvaluationReadsInPlace) {
  zpiHandle<zzObj> target = store.createObject(sample);
  ASSERT_TRUE(store.setReference(object, slot("next"), target));
  ASSERT_TRUE(store.setInteger(target, slot("u64"), 5));
  setText("text", "abc");
  setRaw<int32_t>("i32", 1);
  setRaw("f64", 1.0);
  // Longer than a short-string buffer, in UTF-8 as in 32 bits.
  setText("text32", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  setText("text32", "abc", target);
  for (bool planned : {false, true}) {
    std::unique_ptr<zqrValue> root = parse(
        "next->u64 > 1 && text =~ \"ab.*\" && text16 == \"\" && text32 != \"x\" && "
        "i32 + 1 > 0 || f64 < 0.5");
    ASSERT_TRUE(root);
    if (planned) zqrPlanEvaluation(root.get());
    // Warm-up: the empty copy of the absent 16-bit text and the buffer of
    // the longest 32-bit text are made once, and the regular-expression
    // engine caches its states.
    ASSERT_EQ(root->evaluate(object), 1);
    ASSERT_EQ(root->evaluate(target), 0);
    allocationCounter.arm();
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(root->evaluate(object), 1);
      EXPECT_TRUE(root->getTruth());
      EXPECT_EQ(root->evaluate(target), 0);
    }
    allocationCounter.disarm();
    EXPECT_EQ(allocationCounter.allocations, 0) << (planned ? "planned" : "unplanned");
  }
}

}  // namespace
