/*
 * Makes the benchmark's rows and puts them where the engines read them. generateRows() draws the
 * columns from one seeded generator; storeRows() and writeDataFiles() each take those Rows, one
 * building store objects and the other text files, and neither needs the other to have run. The
 * columns are parallel, so index i names the same row in each vector, in the stored objects and in
 * the data lines of both files. A refused class or write in the store, or a file that cannot be
 * opened or closed, ends in a runtime_error.
 */
#include "dataset.h"

#include <cstdio>
#include <stdexcept>

#include "zkernel/store.h"

namespace bench {
namespace {

// splitmix64: the same sequence on every platform and standard library,
// which std's distributions do not promise.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The additions and multiplications are meant to wrap modulo 2^64, so the state and z must stay
  // unsigned. A seed of 0 works too, because the constant is added before the mixing.
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0..limit-1; the bias of a plain modulo is far below what the figures show.
  int64_t below(uint64_t limit) { return static_cast<int64_t>(next() % limit); }

 private:
  uint64_t state_;
};

// Five first names start with A..E, so `[A-E].*` selects half of the rows.
constexpr const char* firstNames[] = {"Ann", "Bob", "Cid", "Dan", "Eve",
                                      "Kim", "Max", "Pat", "Sam", "Zoe"};

FILE* openForWriting(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  return file;
}

// fclose writes out what is still buffered, so a full disk may show only here; that is why its
// result is checked.
void close(FILE* file, const std::string& path) {
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Rows generateRows(size_t count, uint64_t seed) {
  Random random(seed);
  Rows rows;
  rows.age.reserve(count);
  rows.price.reserve(count);
  rows.tax.reserve(count);
  rows.name.reserve(count);
  rows.score.reserve(count);
  // All columns share one generator: adding, removing or moving a draw changes the values drawn
  // after it for the same seed.
  for (size_t i = 0; i < count; ++i) {
    rows.age.push_back(random.below(100));
    rows.price.push_back(random.below(101));
    rows.tax.push_back(random.below(21));
    // Three letters, four digits and the terminator fill the 8 bytes exactly: "Ann" and 7 give
    // "Ann0007". A longer first name would make snprintf cut off digits.
    Name name{};
    std::snprintf(name.data(), name.size(), "%s%04d", firstNames[random.below(10)],
                  static_cast<int>(random.below(10000)));
    rows.name.push_back(name);
    rows.score.push_back(static_cast<double>(random.below(10001)) / 100.0);
  }
  return rows;
}

StoredRows storeRows(const Rows& rows) {
  zk::Store& store = zk::Store::instance();
  StoredRows stored;
  // The types must match the setters used below, and the width of name must match Name.
  stored.typeNumber = store.defineClass("Row", {{"age", ztiInt64},
                                                {"price", ztiInt64},
                                                {"tax", ztiInt64},
                                                {"name", ztiChar, 8},
                                                {"score", ztiFloat64}});
  if (stored.typeNumber == 0) throw std::runtime_error("the store refused the class Row");
  // The slots are looked up once, before the loop, and dereferenced directly, so each name here
  // must be one declared in defineClass above.
  const zk::Slot age = *store.slot(stored.typeNumber, "age");
  const zk::Slot price = *store.slot(stored.typeNumber, "price");
  const zk::Slot tax = *store.slot(stored.typeNumber, "tax");
  const zk::Slot name = *store.slot(stored.typeNumber, "name");
  const zk::Slot score = *store.slot(stored.typeNumber, "score");
  stored.objects.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    zpiHandle<zzObj> object = store.createObject(stored.typeNumber);
    bool written = store.setInteger(object, age, rows.age[i]) &&
                   store.setInteger(object, price, rows.price[i]) &&
                   store.setInteger(object, tax, rows.tax[i]) &&
                   store.setText(object, name, rows.name[i].data()) &&
                   store.setFloat(object, score, rows.score[i]);
    if (!written) throw std::runtime_error("the store refused row " + std::to_string(i));
    stored.objects.push_back(object);
  }
  return stored;
}

DataFiles writeDataFiles(const Rows& rows, const std::string& folder) {
  DataFiles files{folder, folder + "/rows.jsonl", folder + "/rows.csv",
                  folder + "/rows.schema.json"};
  FILE* json = openForWriting(files.jsonLines);
  FILE* csv = openForWriting(files.csv);
  std::fputs("age,price,tax,name,score\n", csv);
  for (size_t i = 0; i < rows.size(); ++i) {
    // %lld needs a long long, and int64_t is a plain long on some platforms.
    const long long age = rows.age[i], price = rows.price[i], tax = rows.tax[i];
    const char* name = rows.name[i].data();
    // The name goes out without escaping, which holds for JSON and CSV alike because it has only
    // letters and digits. Two decimals lose nothing: a draw of 1234 is stored as 12.34 and printed
    // as "12.34", which reads back as the same double.
    std::fprintf(json,
                 "{\"age\":%lld,\"price\":%lld,\"tax\":%lld,\"name\":\"%s\",\"score\":%.2f}\n", age,
                 price, tax, name, rows.score[i]);
    std::fprintf(csv, "%lld,%lld,%lld,%s,%.2f\n", age, price, tax, name, rows.score[i]);
  }
  close(json, files.jsonLines);
  close(csv, files.csv);
  FILE* schema = openForWriting(files.schema);
  std::fputs(
      "{\"age\": \"int64\", \"price\": \"int64\", \"tax\": \"int64\", \"name\": \"string\", "
      "\"score\": \"float64\"}\n",
      schema);
  close(schema, files.schema);
  return files;
}

}  // namespace bench
