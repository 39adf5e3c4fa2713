// The rows every engine reads: generated from a seed, so that each run and
// each engine sees the same values, kept as plain columns, written into the
// kernel's store and into a JSON lines and a CSV file for the loaders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zkernel/objects.h"

namespace bench {

// 7 characters and the terminator: the width of the store's name attribute.
using Name = std::array<char, 8>;

struct Rows {
  std::vector<int64_t> age;    // 0..99
  std::vector<int64_t> price;  // 0..100
  std::vector<int64_t> tax;    // 0..20
  std::vector<Name> name;      // one of ten first names and four digits, "Zoe1234"
  std::vector<double> score;   // 0.00..100.00 in steps of 0.01
  size_t size() const { return age.size(); }
};

// Scores are whole hundredths, so that every engine reads the same double
// from the two decimals the files hold.
Rows generateRows(size_t count, uint64_t seed);

// The rows as objects of one class of the kernel's store.
struct StoredRows {
  uint32_t typeNumber = 0;
  std::vector<zpiHandle<zzObj>> objects;  // in row order
};
StoredRows storeRows(const Rows& rows);

// The files the loaders and the out-of-process engines read; all in one
// working folder that the bench removes when it ends.
struct DataFiles {
  std::string folder;
  std::string jsonLines;
  std::string csv;
  std::string schema;  // the attribute types for the zqr tool, as the store declares them
};
DataFiles writeDataFiles(const Rows& rows, const std::string& folder);

}  // namespace bench
