// User operators and operator sets: tokens, registration, matching, copies,
// and sets kept in the persistent store.
#include "qr/useroperators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arraytest.h"

using namespace arraytest;

namespace {

// Told apart by address only: the tests never call them, and first and third even return the same
// value.
bool first(const void*, const void*, int32_t, int32_t) { return true; }
bool second(const void*, const void*, int32_t, int32_t) { return false; }
bool third(const void*, const void*, int32_t, int32_t) { return true; }

class AllocationTest : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so a failure still armed cannot spill into the next test.
  void TearDown() override { zk::resetAllocationFailures(); }
};

// ---- one operator ------------------------------------------------------------

using UserOperatorTest = AllocationTest;

TEST_F(UserOperatorTest, SetKeepsItsOwnCopyOfTheToken) {
  zqrUserOperator op;
  EXPECT_EQ(op.getToken(), nullptr);
  EXPECT_EQ(op.getFunction(), nullptr);
  std::string text = "near";
  EXPECT_EQ(op.set(text.c_str(), first), 1);
  // Changes the caller's text after the call; an operator that had kept the pointer would no
  // longer read "near".
  text = "xxxx";
  EXPECT_STREQ(op.getToken(), "near");
  EXPECT_EQ(op.getFunction(), first);

  // The argument points into the operator's own storage, so the new copy has to be made before the
  // old token is released.
  EXPECT_EQ(op.set(op.getToken(), second), 1);  // its own token
  EXPECT_STREQ(op.getToken(), "near");
  EXPECT_EQ(op.getFunction(), second);
}

// A failed set is not rolled back. The operator had "near" with first, and ends with second and a
// null token, so after a 0 neither the old pair nor the new one can be relied on.
TEST_F(UserOperatorTest, SetWhoseCopyFailsHasTheFunctionAndNoToken) {
  zqrUserOperator op;
  ASSERT_EQ(op.set("near", first), 1);
  zk::failAllocations(1);
  EXPECT_EQ(op.set("far", second), 0);
  EXPECT_EQ(op.getToken(), nullptr);
  EXPECT_EQ(op.getFunction(), second);
}

TEST_F(UserOperatorTest, CopiesAndAssignmentsHaveTheirOwnTokens) {
  auto source = std::make_unique<zqrUserOperator>();
  ASSERT_EQ(source->set("near", first), 1);
  zqrUserOperator copy(*source);
  zqrUserOperator assigned;
  // Gives the target a token beforehand, so the assignment has to replace something and not just
  // fill an empty operator.
  ASSERT_EQ(assigned.set("old", second), 1);
  assigned = *source;
  EXPECT_NE(copy.getToken(), source->getToken());
  EXPECT_NE(assigned.getToken(), source->getToken());
  // Destroys the source before the tokens are read again; a shared token would now be dangling.
  source.reset();
  EXPECT_STREQ(copy.getToken(), "near");
  EXPECT_STREQ(assigned.getToken(), "near");
  EXPECT_EQ(copy.getFunction(), first);
  EXPECT_EQ(assigned.getFunction(), first);

  // Self-assignment must not release the token before copying it.
  zqrUserOperator& same = assigned;
  assigned = same;
  EXPECT_STREQ(assigned.getToken(), "near");

  const zqrUserOperator empty;
  // Assigning an empty operator clears both the token and the function instead of keeping the old
  // ones.
  assigned = empty;
  EXPECT_EQ(assigned.getToken(), nullptr);
  EXPECT_EQ(assigned.getFunction(), nullptr);
  const zqrUserOperator emptyCopy(empty);
  EXPECT_EQ(emptyCopy.getToken(), nullptr);
}

// ---- matching ----------------------------------------------------------------

struct MatchCase {
  const char* text;
  const char* expected;  // token of the operator found, null for none
};

// A match needs the exact token at the very start, then a blank, tab or newline. End of text, a
// carriage return, a digit or a parenthesis doesn't count, and case matters. In "lte 5" the
// earlier "lt" is passed over because an e follows it, so "lte" is found.
const MatchCase matchCases[] = {
    {"lte 5", "lte"},     {"lt 5", "lt"},      {"lt\t5", "lt"},    {"lt\n5", "lt"},
    {"lte\n5", "lte"},    {"lt", nullptr},     {"lte", nullptr},   {"lt5", nullptr},
    {"ltx 5", nullptr},   {"lt\r5", nullptr},  {"like", nullptr},  {"like(x)", nullptr},
    {"like x", "like"},   {"like\tx", "like"}, {"like\n", "like"}, {"Like x", nullptr},
    {"LT 5", nullptr},    {" lt 5", nullptr},  {"", nullptr},      {"l 5", nullptr},
    {"likes x", nullptr}, {"lik x", nullptr},
};

class MatchTest : public AllocationTest {
 protected:
  // "lt" goes in before "lte" on purpose of the table: the shorter token is tried first and must
  // fail on the longer word.
  void SetUp() override {
    ASSERT_EQ(set.registerOperator("lt", first), 1);
    ASSERT_EQ(set.registerOperator("lte", second), 1);
    ASSERT_EQ(set.registerOperator("like", third), 1);
  }

  // Turns null into "(none)", so a wrong match and a missing one both show up as readable text.
  static std::string tokenOf(const zqrUserOperator* op) { return op ? op->getToken() : "(none)"; }
  void expectMatches(const zqrUserOperatorSet& operators) {
    for (const auto& c : matchCases) {
      const zqrUserOperator* found = operators.matchUserOperator(c.text);
      EXPECT_EQ(tokenOf(found), c.expected ? c.expected : "(none)") << '"' << c.text << '"';
    }
  }

  zqrUserOperatorSet set;
};

TEST_F(MatchTest, TokenFollowedByABlankAtTheStartOfTheText) {
  EXPECT_EQ(set.size(), 3u);
  expectMatches(set);
  // The table compares tokens only; these lines check that the function registered with each token
  // comes back too.
  EXPECT_EQ(set.matchUserOperator("lt 1")->getFunction(), first);
  EXPECT_EQ(set.matchUserOperator("lte 1")->getFunction(), second);
  EXPECT_EQ(set.matchUserOperator(nullptr), nullptr);
}

// Tokens may contain blanks, but order decides. In "in range 1" the token "in" is already followed
// by a blank, so it wins and "in range" is never reached; a longer token of this kind has to be
// registered first.
TEST_F(MatchTest, FirstRegisteredWinsNotTheLongest) {
  zqrUserOperatorSet prefixes;
  ASSERT_EQ(prefixes.registerOperator("in", first), 1);
  ASSERT_EQ(prefixes.registerOperator("in range", second), 1);
  EXPECT_EQ(prefixes.matchUserOperator("in range 1")->getFunction(), first);
}

// Registration doesn't look for duplicates: the size goes from 3 to 4, and the later "lt" stays
// hidden behind the earlier one.
TEST_F(MatchTest, SameTokenTwiceGivesTwoOperatorsAndTheFirstMatches) {
  ASSERT_EQ(set.registerOperator("lt", third), 1);
  EXPECT_EQ(set.size(), 4u);
  const zqrUserOperator* found = set.matchUserOperator("lt 5");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getFunction(), first);
}

TEST_F(MatchTest, EmptyOrClearedSetMatchesNothing) {
  const zqrUserOperatorSet empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.matchUserOperator("lt 5"), nullptr);
  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_EQ(set.matchUserOperator("lt 5"), nullptr);
  EXPECT_EQ(set.matchUserOperator("like x"), nullptr);
  // A cleared set takes new operators, and "like" now yields the new function, not the one from
  // SetUp.
  ASSERT_EQ(set.registerOperator("like", second), 1);
  EXPECT_EQ(set.matchUserOperator("like x")->getFunction(), second);
}

// ---- registration ------------------------------------------------------------

using RegistrationTest = AllocationTest;

TEST_F(RegistrationTest, NullOrEmptyTokenIsRefused) {
  zqrUserOperatorSet set;
  ASSERT_EQ(set.registerOperator("lt", first), 1);
  EXPECT_EQ(set.registerOperator("", first), 0);
  EXPECT_EQ(set.registerOperator(nullptr, first), 0);
  // Refused tokens add no entry, so the size still counts only "lt".
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(set.registerOperator("any", nullptr), 1);  // the function is not checked
}

TEST_F(RegistrationTest, OperatorWhoseTokenCouldNotBeCopiedStaysAndIsPassedOver) {
  zqrUserOperatorSet set;
  zk::failAllocations(1, 1);  // the array grows, then the token copy fails
  EXPECT_EQ(set.registerOperator("near", first), 0);
  zk::resetAllocationFailures();
  // The call returned 0, yet the entry stays, with no token. A caller can't take 0 to mean the
  // size is unchanged; compare the failed growth in the next test.
  EXPECT_EQ(set.size(), 1u);
  // The lookup has to step over the null token instead of comparing with it.
  EXPECT_EQ(set.matchUserOperator("near x"), nullptr);
  // Registering again adds a second entry beside the broken one, which is why the copy below has
  // size 2.
  ASSERT_EQ(set.registerOperator("near", second), 1);
  EXPECT_EQ(set.matchUserOperator("near x")->getFunction(), second);
  // A copy of the set keeps the operator without a token.
  const zqrUserOperatorSet copy(set);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.matchUserOperator("near x")->getFunction(), second);
}

// Here the first allocation fails, which is the array's growth, so no entry is added at all.
TEST_F(RegistrationTest, SetThatCannotGrowIsUnchanged) {
  zqrUserOperatorSet set;
  zk::failAllocations(1);
  EXPECT_EQ(set.registerOperator("near", first), 0);
  EXPECT_EQ(set.size(), 0u);
}

// Each heap allocation of a run of registrations fails in turn: a refused
// registration leaves no operator that matches, the accepted ones match, and
// the next registration works.
TEST_F(RegistrationTest, EveryFailedAllocationOfARegistrationLeavesAWorkingSet) {
  const char* tokens[] = {"near", "far", "within", "beyond", "around"};
  // Each round takes a fresh set and lets one more allocation succeed before the failure: skip 0
  // hits the first allocation, skip 1 the second, and so on.
  for (int skip = 0;; ++skip) {
    zqrUserOperatorSet set;
    zk::failAllocations(1, skip);
    int refused = 0;
    for (const char* token : tokens) {
      if (set.registerOperator(token, first) == 1) {
        // The added blank is needed, because a token at the end of the text doesn't match.
        const std::string text = std::string(token) + " x";
        ASSERT_NE(set.matchUserOperator(text.c_str()), nullptr) << token << " skip " << skip;
      } else {
        ++refused;
      }
    }
    zk::resetAllocationFailures();
    // Only one allocation fails per round, so at most one of the five registrations may be
    // refused.
    EXPECT_LE(refused, 1) << "skip " << skip;
    ASSERT_EQ(set.registerOperator("again", second), 1) << "skip " << skip;
    EXPECT_EQ(set.matchUserOperator("again x")->getFunction(), second);
    // With nothing refused, the armed failure lay beyond the allocations of this run, so the
    // earlier rounds have covered them.
    if (refused == 0) break;
    // Keeps the loop from running forever if registrations go on being refused.
    ASSERT_LT(skip, 100);
  }
}

// Tokens run from op0 to op65534, which makes 65535 operators; one more is refused and leaves the
// size alone.
TEST_F(RegistrationTest, AtMost65535Operators) {
  zqrUserOperatorSet set;
  for (uint32_t i = 0; i < zqrUserOperatorSet::maxOperators; ++i) {
    const std::string token = "op" + std::to_string(i);
    ASSERT_EQ(set.registerOperator(token.c_str(), first), 1) << i;
  }
  EXPECT_EQ(set.registerOperator("more", second), 0);
  EXPECT_EQ(set.size(), 65535u);
  EXPECT_EQ(set.matchUserOperator("more x"), nullptr);
  // Many earlier tokens are prefixes of this one, such as op6 and op655, but a digit follows them
  // in the text, so the search must go on to the last operator.
  const zqrUserOperator* last = set.matchUserOperator("op65534 x");
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(last->getToken(), "op65534");
  // The limit applies to the current size, so clearing makes room again.
  set.clear();
  EXPECT_EQ(set.registerOperator("more", second), 1);
}

// ---- copies and assignment -----------------------------------------------------

class SetCopyTest : public AllocationTest {
 protected:
  // Registers each token with first. EXPECT_EQ is used because the fatal ASSERT macros can't be
  // used in a function that returns a value.
  static std::unique_ptr<zqrUserOperatorSet> setOf(std::vector<const char*> tokens) {
    auto set = std::make_unique<zqrUserOperatorSet>();
    for (const char* token : tokens) EXPECT_EQ(set->registerOperator(token, first), 1);
    return set;
  }
};

TEST_F(SetCopyTest, CopyOutlivesItsSourceWithItsOwnTokens) {
  auto source = setOf({"lt", "gt"});
  const zqrUserOperator* original = source->matchUserOperator("gt 1");
  zqrUserOperatorSet copy(*source);
  const zqrUserOperator* copied = copy.matchUserOperator("gt 1");
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, original);
  EXPECT_NE(copied->getToken(), original->getToken());
  // From here on operators are looked up afresh instead of through copied, since registering can
  // grow the array that holds them.
  ASSERT_EQ(copy.registerOperator("ne", second), 1);
  EXPECT_EQ(source->size(), 2u);
  source.reset();
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_STREQ(copy.matchUserOperator("gt 1")->getToken(), "gt");
  EXPECT_EQ(copy.matchUserOperator("ne 1")->getFunction(), second);
}

TEST_F(SetCopyTest, AssignmentReplacesTheOperators) {
  auto larger = setOf({"a", "b", "c"});
  auto smaller = setOf({"x"});
  // The target goes from empty to three operators, down to one and back to three, so both growing
  // and dropping surplus operators are covered.
  zqrUserOperatorSet target;
  EXPECT_EQ(&(target = *larger), &target);
  EXPECT_EQ(target.size(), 3u);
  target = *smaller;
  EXPECT_EQ(target.size(), 1u);
  EXPECT_EQ(target.matchUserOperator("a 1"), nullptr);
  EXPECT_NE(target.matchUserOperator("x 1"), nullptr);
  target = *larger;
  // With the source gone, "c" can only be read from the target's own copy of the token.
  larger.reset();
  EXPECT_STREQ(target.matchUserOperator("c 1")->getToken(), "c");

  zqrUserOperatorSet& same = target;
  target = same;
  EXPECT_EQ(target.size(), 3u);
  EXPECT_STREQ(target.matchUserOperator("b 1")->getToken(), "b");

  // An empty source empties the target.
  target = zqrUserOperatorSet();
  EXPECT_EQ(target.size(), 0u);
}

TEST_F(SetCopyTest, AssignmentThatCannotGrowLeavesTheSetAsItWas) {
  auto source = setOf({"a", "b", "c", "d", "e"});
  auto target = setOf({"x"});
  // Five operators don't fit in a set of one, so the assignment must allocate, and that allocation
  // fails. The assignment returns the set, not a status, so a caller notices the failure only by
  // looking at the contents.
  zk::failAllocations(1);
  *target = *source;
  zk::resetAllocationFailures();
  EXPECT_EQ(target->size(), 1u);
  EXPECT_NE(target->matchUserOperator("x 1"), nullptr);
}

// ---- sets in the persistent store ------------------------------------------------

using PersistentSetTest = PersistentTest;

TEST_F(PersistentSetTest, SetInTheStoreGrowsInPersistentStorage) {
  auto* set = place<zqrUserOperatorSet>();
  for (const char* token : {"lt", "lte", "like"}) ASSERT_EQ(set->registerOperator(token, first), 1);
  const PersistentView view(set);
  // A nonzero first byte marks a persistent block; a set on the heap has 0 there, as the next test
  // checks.
  EXPECT_NE(view.descriptor[0], 0);
  EXPECT_EQ(view.count(), 3u);
  // Elements are 16 bytes each after an 8 byte header, so element 1 starts at byte 24 of the data.
  // An operator's token pointer comes first in it.
  EXPECT_STREQ(readAt<const char*>(view.element(1), 0), "lte");
  // The result points at the element in the store, not at a copy.
  EXPECT_EQ(set->matchUserOperator("like x"),
            reinterpret_cast<const zqrUserOperator*>(view.element(2)));
  EXPECT_EQ(set->matchUserOperator("lte 1")->getFunction(), first);
  // The object was built by placement, so its destructor has to be called by hand, before TearDown
  // frees the room and counts the arrays.
  destroy(set);
}

TEST_F(PersistentSetTest, CopiesToAndFromTheStore) {
  zqrUserOperatorSet heap;
  ASSERT_EQ(heap.registerOperator("near", first), 1);
  ASSERT_EQ(heap.registerOperator("far", second), 1);
  // Copies from the heap into the store; the two copies below go from store to heap and from store
  // to store.
  auto* stored = place<zqrUserOperatorSet>(heap);
  EXPECT_NE(blockOf(stored)[0], 0);
  heap.clear();
  EXPECT_EQ(stored->matchUserOperator("far x")->getFunction(), second);

  auto back = std::make_unique<zqrUserOperatorSet>(*stored);
  auto* assigned = place<zqrUserOperatorSet>();
  *assigned = *stored;
  // Both copies have to stand on their own once the set they came from is destroyed.
  destroy(stored);
  // Where a set lives decides its kind of storage, not where it was copied from.
  EXPECT_EQ(blockOf(back.get())[0], 0);
  EXPECT_EQ(back->matchUserOperator("near x")->getFunction(), first);
  EXPECT_EQ(assigned->size(), 2u);
  EXPECT_EQ(assigned->matchUserOperator("far x")->getFunction(), second);
  destroy(assigned);
}

TEST_F(PersistentSetTest, ClearGivesTheStorageBack) {
  auto* set = place<zqrUserOperatorSet>();
  ASSERT_EQ(set->registerOperator("near", first), 1);
  set->clear();
  EXPECT_EQ(set->size(), 0u);
  // Clearing gives up the storage itself and not just the count, yet the set can still be filled
  // again.
  EXPECT_EQ(PersistentView(set).state(), zpiVArrayNoStorage);
  EXPECT_EQ(set->matchUserOperator("near x"), nullptr);
  ASSERT_EQ(set->registerOperator("far", second), 1);
  EXPECT_EQ(set->matchUserOperator("far x")->getFunction(), second);
  destroy(set);
}

TEST_F(PersistentSetTest, FailedUpdateIsSignalledAndChangesNothing) {
  auto* set = place<zqrUserOperatorSet>();
  ASSERT_EQ(set->registerOperator("near", first), 1);
  // Each call arms one failure, so registering, clearing and assigning meet one apiece. Only
  // registering reports it by its result.
  zk::failPersistentUpdates(1);
  EXPECT_EQ(set->registerOperator("far", second), 0);
  zk::failPersistentUpdates(1);
  set->clear();
  zqrUserOperatorSet other;
  ASSERT_EQ(other.registerOperator("x", third), 1);
  zk::failPersistentUpdates(1);
  *set = other;
  // SetUp cleared the reports, so these three errors belong to the three failed updates above.
  EXPECT_EQ(errorsNumbered(zpieUpdateVArray.number).size(), 3u);
  EXPECT_EQ(set->size(), 1u);
  EXPECT_EQ(set->matchUserOperator("near x")->getFunction(), first);
  EXPECT_EQ(set->matchUserOperator("far x"), nullptr);

  // A resize can fail as well as an update; the set must again keep its single operator.
  zk::failPersistentResizes(1);
  EXPECT_EQ(set->registerOperator("far", second), 0);
  EXPECT_EQ(set->size(), 1u);
  destroy(set);
}

TEST_F(PersistentSetTest, SetReachedAgainAfterTheStoreWasOpenedStillMatches) {
  auto* set = place<zqrUserOperatorSet>();
  ASSERT_EQ(set->registerOperator("near", first), 1);
  zk::closePersistentArrays();
  // Builds a set over the same room without destroying the old one, since a destructor would give
  // up the stored operators. The default constructor must therefore pick up the array it finds
  // there and not start an empty one.
  auto* again = new (set) zqrUserOperatorSet;
  EXPECT_EQ(again->matchUserOperator("near x")->getFunction(), first);
  // Only again is destroyed, because both pointers name the same room and a second call would
  // destroy the set twice.
  destroy(again);
}

}  // namespace
