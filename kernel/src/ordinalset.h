// The candidates of an index range, put in creation order.  An index walks
// its entries in key order, so the objects of a range come out scattered over
// the class, and queries hand them on in creation order (which is also the
// order in which their chunks lie).
//
// The set is a bitmap of the class's ordinals with two summary levels above
// it (a bit per word below), kept clear between uses: adding an ordinal sets
// three bits, and draining walks down from the top through the set bits
// alone, clearing each word as it goes.  So a range of n objects costs about n
// steps in and n out, whatever the class's size, with no sort, no pass over
// the whole class and nothing allocated once the set has grown to the class.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zk {

class OrdinalSet {
 public:
  // Room for the ordinals below objects; an ordinal added past them is kept
  // aside (an index read from a damaged file may hold one) and drained last.
  void reserve(uint64_t objects);

  void add(uint64_t ordinal) {
    if (ordinal >= capacity_) {
      beyond_.push_back(ordinal);
      return;
    }
    bits_[ordinal >> 6] |= uint64_t{1} << (ordinal & 63);
    words_[ordinal >> 12] |= uint64_t{1} << ((ordinal >> 6) & 63);
    groups_[ordinal >> 18] |= uint64_t{1} << ((ordinal >> 12) & 63);
  }

  // Calls take(ordinal) for every ordinal added, ascending, each once however
  // often it was added, and leaves the set empty.
  template <class Take>
  void drain(Take&& take);
  void clear() {
    drain([](uint64_t) {});
  }

 private:
  // Sorts the ordinals kept aside and drops repeats.
  void settleBeyond();

  uint64_t capacity_ = 0;
  std::vector<uint64_t> bits_;    // bit o: ordinal o
  std::vector<uint64_t> words_;   // bit w: bits_[w] is not zero
  std::vector<uint64_t> groups_;  // bit g: words_[g] is not zero
  std::vector<uint64_t> beyond_;  // added at or past capacity_
};

template <class Take>
void OrdinalSet::drain(Take&& take) {
  for (size_t g = 0; g < groups_.size(); ++g) {
    for (uint64_t group = groups_[g]; group != 0; group &= group - 1) {
      const size_t w = g * 64 + static_cast<size_t>(std::countr_zero(group));
      for (uint64_t words = words_[w]; words != 0; words &= words - 1) {
        const size_t b = w * 64 + static_cast<size_t>(std::countr_zero(words));
        for (uint64_t bits = bits_[b]; bits != 0; bits &= bits - 1)
          take(uint64_t{b} * 64 + static_cast<uint64_t>(std::countr_zero(bits)));
        bits_[b] = 0;
      }
      words_[w] = 0;
    }
    groups_[g] = 0;
  }
  if (beyond_.empty()) return;
  settleBeyond();
  for (uint64_t ordinal : beyond_) take(ordinal);
  beyond_.clear();
}

}  // namespace zk
