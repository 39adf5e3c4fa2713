// The ordered indexes of the store.
//
// An index is a sorted array of (key, ordinal) entries, where the ordinal is
// the object's place in its class.  Numbers are keyed by one unsigned 64-bit
// integer whose order is the order in which queries compare the attribute:
// integers by their storage's signedness, floating values by IEEE order (NaN
// has no key, since no range holds it); texts by a byte string in the
// process's collation.  A range is then two binary searches, and the objects
// in it are put in creation order (ordinalset.h): no object is looked up by
// address and no key is compared as a string unless it is a text.
//
// Changes only mark an index stale; it sorts again when next asked, which is
// once after a load however many objects it wrote.
#include "indexset.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "ordinalset.h"
#include "ordinalsort.h"
#include "storeimpl.h"
#include "zkernel/utf8.h"

namespace zk {
namespace {

enum class KeyKind { SignedInteger, UnsignedInteger, Floating, Text };

std::optional<KeyKind> keyKindOf(ztiBaseType type, bool stringFlag) {
  if (stringFlag) {
    if (type == ztiChar || type == ztiInt8 || type == ztiChar16 || type == ztiChar32)
      return KeyKind::Text;
    return std::nullopt;  // neither a number nor a string: nothing compares it
  }
  switch (type) {
    case ztiChar:
    case ztiInt8:
    case ztiInt16:
    case ztiInt32:
    case ztiInt64:
      return KeyKind::SignedInteger;
    case ztiUInt8:
    case ztiUInt16:
    case ztiUInt32:
    case ztiUInt64:
    case ztiChar16:
    case ztiChar32:
    case ztiBool:
      return KeyKind::UnsignedInteger;
    case ztiFloat32:
    case ztiFloat64:
      return KeyKind::Floating;
    default:
      return std::nullopt;
  }
}

template <class T>
T readAs(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

uint64_t readUnsigned(const void* bytes, uint32_t size) {
  switch (size) {
    case 1:
      return readAs<uint8_t>(bytes);
    case 2:
      return readAs<uint16_t>(bytes);
    case 4:
      return readAs<uint32_t>(bytes);
    default:
      return readAs<uint64_t>(bytes);
  }
}

int64_t readSigned(const void* bytes, uint32_t size) {
  switch (size) {
    case 1:
      return readAs<int8_t>(bytes);
    case 2:
      return readAs<int16_t>(bytes);
    case 4:
      return readAs<int32_t>(bytes);
    default:
      return readAs<int64_t>(bytes);
  }
}

// Negative values get a clear top bit, so that they sort below the others.
uint64_t signedKey(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }

// None for NaN.  Positive values get their top bit set, negative values all
// bits flipped, which turns IEEE order into unsigned order.
std::optional<uint64_t> floatingKey(double value) {
  if (std::isnan(value)) return std::nullopt;
  if (value == 0.0) value = 0.0;  // -0 and +0 compare equal
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// The collation in force; texts are keyed by it.
std::string currentCollation() {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return name != nullptr ? name : "C";
}

bool collatesByBytes(const std::string& collation) {
  return collation == "C" || collation == "POSIX";
}

// A key whose byte order is strcoll's order in the current collation.
std::string textKey(const char* text, bool byBytes) {
  if (byBytes) return text;
  std::string key(std::strlen(text) * 4 + 16, '\0');
  size_t needed = std::strxfrm(key.data(), text, key.size());
  if (needed >= key.size()) {
    key.assign(needed + 1, '\0');
    needed = std::strxfrm(key.data(), text, key.size());
  }
  key.resize(std::min(needed, key.size()));
  return key;
}

// Where an interval of keys starts or ends.
template <class Key>
struct Bound {
  Key key;
  bool inclusive = true;
};

// The keys that the fields on one index let through: the intersection of
// their ranges.
template <class Key>
struct Interval {
  bool empty = false;
  std::optional<Bound<Key>> lower;
  std::optional<Bound<Key>> upper;

  void raiseLower(const Key& key, bool inclusive) {
    if (!lower || key > lower->key || (key == lower->key && !inclusive))
      lower = Bound<Key>{key, inclusive};
  }
  void lowerUpper(const Key& key, bool inclusive) {
    if (!upper || key < upper->key || (key == upper->key && !inclusive))
      upper = Bound<Key>{key, inclusive};
  }
  void narrow(zzRelatOp relation, const Key& key) {
    switch (relation) {
      case zzLessThan:
        lowerUpper(key, false);
        break;
      case zzLessThanEqual:
        lowerUpper(key, true);
        break;
      case zzEqual:
        raiseLower(key, true);
        lowerUpper(key, true);
        break;
      case zzGreaterThan:
        raiseLower(key, false);
        break;
      case zzGreaterThanEqual:
        raiseLower(key, true);
        break;
      default:
        break;
    }
  }
  // Bounds that leave no key between them (x > 5 && x < 3).
  bool crossed() const {
    if (!lower || !upper) return false;
    return lower->key > upper->key ||
           (lower->key == upper->key && !(lower->inclusive && upper->inclusive));
  }
  bool holds(const Key& key) const {
    if (empty) return false;
    if (lower && (key < lower->key || (key == lower->key && !lower->inclusive))) return false;
    if (upper && (key > upper->key || (key == upper->key && !upper->inclusive))) return false;
    return true;
  }
};

template <class Key>
struct Entry {
  Key key;
  uint64_t ordinal;
  friend bool operator<(const Entry& a, const Entry& b) {
    return a.key < b.key || (a.key == b.key && a.ordinal < b.ordinal);
  }
};

// The entries of one kind of key, sorted, and the range an interval selects.
// They are the index's own, or a database file's mapped bytes.
template <class Key>
struct Entries {
  std::vector<Entry<Key>> owned;
  const Entry<Key>* data = nullptr;
  size_t count = 0;

  void own() {
    data = owned.data();
    count = owned.size();
  }
  std::pair<size_t, size_t> range(const Interval<Key>& interval) const {
    if (interval.empty || interval.crossed()) return {0, 0};
    auto byKey = [](const Entry<Key>& e, const Key& k) { return e.key < k; };
    auto keyBy = [](const Key& k, const Entry<Key>& e) { return k < e.key; };
    const Entry<Key>* first = data;
    const Entry<Key>* last = data + count;
    if (interval.lower) {
      const Key& k = interval.lower->key;
      first = interval.lower->inclusive ? std::lower_bound(first, last, k, byKey)
                                        : std::upper_bound(first, last, k, keyBy);
    }
    if (interval.upper) {
      const Key& k = interval.upper->key;
      last = interval.upper->inclusive ? std::upper_bound(first, last, k, keyBy)
                                       : std::lower_bound(first, last, k, byKey);
    }
    if (last < first) last = first;
    return {static_cast<size_t>(first - data), static_cast<size_t>(last - data)};
  }
};

// The entries of a text index: records of (ordinal, offset, length) sorted
// by key, and the key bytes they point into.  Fixed-size records let a
// mapped file's index be searched in place as the number entries are.
struct TextRecord {
  uint64_t ordinal;
  uint64_t offset;
  uint64_t length;
};

struct TextEntries {
  std::vector<TextRecord> ownedTable;
  std::string ownedBytes;
  const TextRecord* table = nullptr;
  const char* bytes = nullptr;
  size_t count = 0;

  std::string_view key(size_t at) const { return {bytes + table[at].offset, table[at].length}; }
  void own() {
    table = ownedTable.data();
    bytes = ownedBytes.data();
    count = ownedTable.size();
  }
  // From entries sorted by key.
  void fill(const std::vector<Entry<std::string>>& sorted) {
    ownedTable.clear();
    ownedBytes.clear();
    for (const Entry<std::string>& e : sorted) {
      ownedTable.push_back(TextRecord{e.ordinal, ownedBytes.size(), e.key.size()});
      ownedBytes += e.key;
    }
    own();
  }
  std::pair<size_t, size_t> range(const Interval<std::string>& interval) const {
    if (interval.empty || interval.crossed()) return {0, 0};
    // The first entry whose key is not below k (or, past, not at or below it).
    auto firstFrom = [&](size_t low, std::string_view k, bool past) {
      size_t high = count;
      while (low < high) {
        size_t mid = low + (high - low) / 2;
        std::string_view at = key(mid);
        if (past ? at <= k : at < k)
          low = mid + 1;
        else
          high = mid;
      }
      return low;
    };
    size_t first = 0, last = count;
    if (interval.lower) first = firstFrom(0, interval.lower->key, !interval.lower->inclusive);
    if (interval.upper) last = firstFrom(first, interval.upper->key, interval.upper->inclusive);
    return {first, std::max(first, last)};
  }
};

// The saved form of an index: a header, the collation's name, then the
// entries: for numbers as they lie in memory (so that a mapped file serves
// them in place), for texts as ordinal, length and bytes.
struct SavedHeader {
  uint32_t kind;
  uint32_t baseType;
  uint64_t collationBytes;
  uint64_t count;
};

template <class T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void padTo8(std::string& out) { out.resize((out.size() + 7) / 8 * 8, '\0'); }

// What the key's fields on one index let through.
struct Restriction {
  const class Index* index = nullptr;
  Interval<uint64_t> numbers;
  Interval<std::string> texts;
};

class Index {
 public:
  Index(uint32_t typeNumber, std::string_view path, ztiBaseType baseType, KeyKind kind)
      : typeNumber_(typeNumber),
        path_(path),
        baseType_(baseType),
        kind_(kind),
        size_(zk::baseTypeSize(baseType)),
        collation_(currentCollation()) {
    bool stringFlag = false;
    bool crossesReference = false;
    int success = 0;
    ztiBaseType ignored = ztiNone;
    resolver_ = std::make_unique<ztiQuery>(typeNumber, path_.c_str(), ignored, stringFlag,
                                           crossesReference, success);
  }

  const std::string& path() const { return path_; }
  bool isText() const { return kind_ == KeyKind::Text; }
  void markStale() { stale_ = unsaved_ = true; }
  bool unsaved() const { return unsaved_; }

  // Tightens the restriction by one field; false when the field's value
  // cannot be read in this index's terms, so that the field must be ignored.
  bool narrow(const zzLookupFieldBase& field, Restriction& restriction) const {
    const void* value = field.getValue();
    if (value == nullptr || field.getType() != static_cast<int>(baseType_)) return false;
    zzRelatOp relation = field.getRelatOp();
    if (relation < zzLessThan || relation > zzGreaterThanEqual) return false;
    if (isText()) {
      restriction.texts.narrow(
          relation, textKey(static_cast<const char*>(value), collatesByBytes(currentCollation())));
      return true;
    }
    std::optional<uint64_t> key = keyOfScalar(value);
    if (!key) {
      restriction.numbers.empty = true;  // a NaN bound: no comparison with it holds
      return true;
    }
    restriction.numbers.narrow(relation, *key);
    return true;
  }

  // Brings the entries up to date with the objects and the collation; the
  // caller holds the set's lock.
  void refresh() {
    if (!stale_ && !isText()) return;  // numbers do not depend on the collation
    std::string now = currentCollation();
    if (!stale_ && (!isText() || now == collation_)) return;
    unsaved_ = true;  // rebuilt in another collation, say: its saved form is old
    collation_ = std::move(now);
    numbers_.owned.clear();
    std::vector<Entry<std::string>> texts;
    const ClassLayout* cls = classLayout(typeNumber_);
    for (uint64_t ordinal = 0; cls != nullptr && ordinal < cls->objectCount; ++ordinal) {
      if (isText()) {
        std::optional<std::string> key = textKeyOf(ordinal);
        if (key) texts.push_back({std::move(*key), ordinal});
      } else if (std::optional<uint64_t> key = numberKeyOf(ordinal)) {
        numbers_.owned.push_back({*key, ordinal});
      }
    }
    std::sort(numbers_.owned.begin(), numbers_.owned.end());
    std::sort(texts.begin(), texts.end());
    numbers_.own();
    texts_.fill(texts);
    stale_ = false;
    readFromFile_ = false;
  }

  // The entries, fresh, in their saved form.
  std::string save() {
    refresh();
    unsaved_ = false;
    std::string out;
    put(out, SavedHeader{static_cast<uint32_t>(kind_), baseType_, collation_.size(),
                         isText() ? texts_.count : numbers_.count});
    out += collation_;
    padTo8(out);
    if (!isText()) {
      out.append(reinterpret_cast<const char*>(numbers_.data),
                 numbers_.count * sizeof(Entry<uint64_t>));
      return out;
    }
    out.append(reinterpret_cast<const char*>(texts_.table), texts_.count * sizeof(TextRecord));
    out.append(texts_.bytes, texts_.count == 0 ? 0
                                               : texts_.table[texts_.count - 1].offset +
                                                     texts_.table[texts_.count - 1].length);
    return out;
  }

  // Takes the entries of a saved index; they are used in place when they
  // lie 8-byte aligned (a mapped file's, which must outlive the
  // index).  False when the bytes are not a saved index of this attribute.
  bool load(const uint8_t* bytes, size_t size) {
    SavedHeader header;
    if (size < sizeof header) return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.kind != static_cast<uint32_t>(kind_) || header.baseType != baseType_ ||
        header.collationBytes > size - sizeof header)
      return false;
    size_t at = (sizeof header + header.collationBytes + 7) / 8 * 8;
    if (at > size) return false;
    std::string collation(reinterpret_cast<const char*>(bytes) + sizeof header,
                          header.collationBytes);
    const uint8_t* entries = bytes + at;
    size_t left = size - at;
    if (!isText()) {
      if (header.count > left / sizeof(Entry<uint64_t>) ||
          header.count * sizeof(Entry<uint64_t>) != left)
        return false;
      if (reinterpret_cast<uintptr_t>(entries) % alignof(Entry<uint64_t>) == 0) {
        numbers_.owned.clear();
        numbers_.data = reinterpret_cast<const Entry<uint64_t>*>(entries);
        numbers_.count = header.count;
      } else {
        numbers_.owned.resize(header.count);
        std::memcpy(numbers_.owned.data(), entries, left);
        numbers_.own();
      }
    } else {
      if (header.count > left / sizeof(TextRecord)) return false;
      size_t tableBytes = header.count * sizeof(TextRecord);
      const char* keys = reinterpret_cast<const char*>(entries) + tableBytes;
      size_t keyBytes = left - tableBytes;
      texts_.ownedTable.clear();
      texts_.ownedBytes.clear();
      if (reinterpret_cast<uintptr_t>(entries) % alignof(TextRecord) == 0) {
        texts_.table = reinterpret_cast<const TextRecord*>(entries);
        texts_.bytes = keys;
        texts_.count = header.count;
      } else {
        texts_.ownedTable.resize(header.count);
        std::memcpy(texts_.ownedTable.data(), entries, tableBytes);
        texts_.ownedBytes.assign(keys, keyBytes);
        texts_.own();
      }
      // Every key must lie inside the key bytes, in order: the table is read
      // without checks from here on.
      uint64_t end = 0;
      for (size_t i = 0; i < texts_.count; ++i) {
        const TextRecord& record = texts_.table[i];
        if (record.offset != end || record.length > keyBytes - end) return false;
        end += record.length;
      }
      if (end != keyBytes) return false;
    }
    collation_ = std::move(collation);
    stale_ = unsaved_ = false;
    readFromFile_ = true;
    return true;
  }

  // Whether the entries were read from a file and not built again since:
  // a damaged file may name an object twice, which entries built here never
  // do.
  bool readFromFile() const { return readFromFile_; }

  std::pair<size_t, size_t> range(const Restriction& r) const {
    return isText() ? texts_.range(r.texts) : numbers_.range(r.numbers);
  }
  // Calls f(ordinal) for the entries of a range, in key order.
  template <class F>
  void forEachOrdinal(std::pair<size_t, size_t> range, F&& f) const {
    if (isText())
      for (size_t at = range.first; at < range.second; ++at) f(texts_.table[at].ordinal);
    else
      for (size_t at = range.first; at < range.second; ++at) f(numbers_.data[at].ordinal);
  }
  // The handles of a range's objects, in key order, in place of what
  // handles held.
  void handlesOf(std::pair<size_t, size_t> range, uint32_t typeNumber,
                 std::vector<zpiHandle<zzObj>>& handles) const {
    handles.resize(range.second - range.first);
    zpiHandle<zzObj>* out = handles.data();
    if (isText())
      for (size_t at = range.first; at < range.second; ++at)
        *out++ = handleOf(packObjectId(typeNumber, texts_.table[at].ordinal));
    else
      for (size_t at = range.first; at < range.second; ++at)
        *out++ = handleOf(packObjectId(typeNumber, numbers_.data[at].ordinal));
  }
  // Whether the object at ordinal passes the restriction, read afresh.
  bool holds(uint64_t ordinal, const Restriction& r) const {
    if (isText()) {
      std::optional<std::string> key = textKeyOf(ordinal);
      return key && r.texts.holds(*key);
    }
    std::optional<uint64_t> key = numberKeyOf(ordinal);
    return key && r.numbers.holds(*key);
  }

 private:
  // The attribute's bytes as queries see them; false when the path cannot be
  // followed in the object (removed).
  bool valueOf(uint64_t ordinal, const void*& value) const {
    zpiHandle<zzObj> handle = handleOf(packObjectId(typeNumber_, ordinal));
    zpiHandle<zzObj> holder;
    return resolver_->resolve(handle, zzModeRead, holder, value) != 0;
  }

  std::optional<uint64_t> numberKeyOf(uint64_t ordinal) const {
    const void* value = nullptr;
    if (!valueOf(ordinal, value) || value == nullptr) return std::nullopt;
    return keyOfScalar(value);
  }

  // An absent text compares as the empty text.
  std::optional<std::string> textKeyOf(uint64_t ordinal) const {
    const void* value = nullptr;
    if (!valueOf(ordinal, value)) return std::nullopt;
    return textKey(utf8Of(value).c_str(), collatesByBytes(collation_));
  }

  std::optional<uint64_t> keyOfScalar(const void* bytes) const {
    switch (kind_) {
      case KeyKind::SignedInteger:
        return signedKey(readSigned(bytes, size_));
      case KeyKind::UnsignedInteger:
        return readUnsigned(bytes, size_);
      case KeyKind::Floating:
        return floatingKey(size_ == 4 ? double{readAs<float>(bytes)} : readAs<double>(bytes));
      case KeyKind::Text:
        break;
    }
    return std::nullopt;
  }

  // 16-bit and 32-bit texts compare in their UTF-8 form.
  std::string utf8Of(const void* value) const {
    if (value == nullptr) return std::string();
    if (baseType_ == ztiChar16 || baseType_ == ztiChar32) {
      std::u32string wide;
      const size_t width = baseType_ == ztiChar16 ? 2 : 4;
      for (size_t i = 0;; ++i) {
        const void* at = static_cast<const char*>(value) + i * width;
        char32_t c = width == 2 ? readAs<char16_t>(at) : readAs<char32_t>(at);
        if (c == 0) break;
        wide.push_back(c);
      }
      if (baseType_ == ztiChar32) return zzUtf8String(wide.c_str()).head();
      std::u16string narrow(wide.begin(), wide.end());
      return zzUtf8String(narrow.c_str()).head();
    }
    return static_cast<const char*>(value);
  }

  uint32_t typeNumber_;
  std::string path_;
  ztiBaseType baseType_;
  KeyKind kind_;
  uint32_t size_;
  std::string collation_;
  std::unique_ptr<ztiQuery> resolver_;
  bool stale_ = true;
  bool unsaved_ = true;  // changed since it was loaded from a database or saved
  bool readFromFile_ = false;
  Entries<uint64_t> numbers_;
  TextEntries texts_;
};

// Whether the handles' ids ascend: one class's objects in creation order.
// Without an early exit, so that the loop is a plain reduction.
bool idsAscend(const std::vector<zpiHandle<zzObj>>& handles) {
  bool ascending = true;
  for (size_t i = 1; i < handles.size(); ++i) ascending &= idOf(handles[i - 1]) < idOf(handles[i]);
  return ascending;
}

// Whether each candidate is a different object below objects.  seen: a
// bitmap of the class's ordinals, clear before and after, kept by the caller
// so that a check costs a look and a clear per candidate.
bool eachOnce(const std::vector<zpiHandle<zzObj>>& candidates, uint64_t objects,
              std::vector<uint64_t>& seen) {
  if (seen.size() < (objects + 63) / 64) seen.resize((objects + 63) / 64);
  size_t looked = 0;
  bool once = true;
  for (; once && looked < candidates.size(); ++looked) {
    const uint64_t ordinal = idOf(candidates[looked]) & ordinalMask;
    if (ordinal >= objects) break;
    uint64_t& word = seen[ordinal >> 6];
    const uint64_t bit = uint64_t{1} << (ordinal & 63);
    once = (word & bit) == 0;
    word |= bit;
  }
  once = once && looked == candidates.size();
  for (size_t i = 0; i < looked; ++i) seen[(idOf(candidates[i]) & ordinalMask) >> 6] = 0;
  return once;
}

}  // namespace

struct IndexSet::Impl {
  // Per class, its indexes; few per class, so a list is enough.  The lock
  // lets queries on several threads refresh an index while others read it.
  mutable std::mutex mutex;
  std::unordered_map<uint32_t, std::vector<std::unique_ptr<Index>>> byClass;
  // Where a selection puts its candidates in creation order; empty between
  // selections, and kept so that its bitmap is allocated once.
  OrdinalSet inCreationOrder;
  // The room a sort of a few candidates uses, kept for the next one (at most
  // a thirty-second of the class's handles).
  std::vector<zpiHandle<zzObj>> sortRoom;
  // The bitmap that checks the candidates of an index read from a file for
  // repeats (eachOnce), clear between selections.
  std::vector<uint64_t> seenOrdinals;

  Index* find(uint32_t typeNumber, std::string_view path) const {
    auto found = byClass.find(typeNumber);
    if (found == byClass.end()) return nullptr;
    for (const auto& index : found->second)
      if (index->path() == path) return index.get();
    return nullptr;
  }

  // The restrictions the key's usable fields make, one per index named.
  std::vector<Restriction> restrictions(const zzLookupKey& key) const {
    std::vector<Restriction> result;
    for (uint32_t i = 0; i < key.getNumberOfFields(); ++i) {
      const zzLookupFieldBase* field = key.getField(i);
      if (field == nullptr) continue;
      Index* index = find(key.getTypeNumber(), field->getPath());
      if (index == nullptr) continue;
      auto same = std::find_if(result.begin(), result.end(),
                               [index](const Restriction& r) { return r.index == index; });
      Restriction narrowed = same != result.end() ? *same : Restriction{index, {}, {}};
      if (!index->narrow(*field, narrowed)) continue;
      index->refresh();
      if (same != result.end())
        *same = std::move(narrowed);
      else
        result.push_back(std::move(narrowed));
    }
    return result;
  }
};

IndexSet::IndexSet() : impl_(std::make_unique<Impl>()) {}
IndexSet::~IndexSet() = default;

bool IndexSet::create(uint32_t typeNumber, std::string_view path) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->find(typeNumber, path) != nullptr) return true;
  const std::string text(path);
  ztiBaseType baseType = ztiNone;
  bool stringFlag = false;
  bool crossesReference = false;
  int success = 0;
  {
    const ztiQuery probe(typeNumber, text.c_str(), baseType, stringFlag, crossesReference, success);
  }
  if (success == 0 || crossesReference) return false;
  std::optional<KeyKind> kind = keyKindOf(baseType, stringFlag);
  if (!kind) return false;
  // Filled when first asked, so that a saved index loads without a pass.
  auto index = std::make_unique<Index>(typeNumber, path, baseType, *kind);
  impl_->byClass[typeNumber].push_back(std::move(index));
  return true;
}

std::vector<IndexSet::Saved> IndexSet::save(bool changedOnly) {
  std::lock_guard lock(impl_->mutex);
  std::vector<Saved> saved;
  for (const auto& [typeNumber, indexes] : impl_->byClass)
    for (const auto& index : indexes)
      if (!changedOnly || index->unsaved())
        saved.push_back(Saved{typeNumber, index->path(), index->save()});
  return saved;
}

bool IndexSet::load(uint32_t typeNumber, std::string_view path, const uint8_t* bytes, size_t size) {
  if (!create(typeNumber, path)) return false;
  std::lock_guard lock(impl_->mutex);
  Index* index = impl_->find(typeNumber, path);
  return index != nullptr && index->load(bytes, size);
}

bool IndexSet::has(uint32_t typeNumber, std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->find(typeNumber, path) != nullptr;
}

std::vector<std::string> IndexSet::paths(uint32_t typeNumber) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> result;
  auto found = impl_->byClass.find(typeNumber);
  if (found != impl_->byClass.end())
    for (const auto& index : found->second) result.push_back(index->path());
  return result;
}

void IndexSet::changed(uint32_t typeNumber) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->byClass.find(typeNumber);
  if (found == impl_->byClass.end()) return;
  for (const auto& index : found->second) index->markStale();
}

void IndexSet::refresh(uint32_t typeNumber) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->byClass.find(typeNumber);
  if (found == impl_->byClass.end()) return;
  for (const auto& index : found->second) index->refresh();
  // The ordering set's memory is first touched here, while the indexes are
  // built, rather than by the first query that needs it.
  if (const ClassLayout* cls = classLayout(typeNumber))
    impl_->inCreationOrder.reserve(cls->objectCount);
}

bool IndexSet::select(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates,
                      CandidateOrder order) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Restriction> restrictions = impl_->restrictions(key);
  if (restrictions.empty()) return false;

  // Walk the narrowest range and test its objects against the others, so the
  // cost follows the candidates, not the class.
  size_t best = 0;
  std::pair<size_t, size_t> bestRange{0, std::numeric_limits<size_t>::max()};
  for (size_t i = 0; i < restrictions.size(); ++i) {
    std::pair<size_t, size_t> range = restrictions[i].index->range(restrictions[i]);
    if (range.second - range.first < bestRange.second - bestRange.first) {
      bestRange = range;
      best = i;
    }
  }
  const Index& walked = *restrictions[best].index;
  const uint32_t typeNumber = key.getTypeNumber();
  // The range's objects that the other indexes let through, in key order.
  // One index alone is one loop over the entries, with no call per entry.
  if (restrictions.size() == 1) {
    walked.handlesOf(bestRange, typeNumber, candidates);
  } else {
    candidates.clear();
    candidates.reserve(bestRange.second - bestRange.first);
    walked.forEachOrdinal(bestRange, [&](uint64_t ordinal) {
      for (size_t i = 0; i < restrictions.size(); ++i)
        if (i != best && !restrictions[i].index->holds(ordinal, restrictions[i])) return;
      candidates.push_back(handleOf(packObjectId(typeNumber, ordinal)));
    });
  }
  const ClassLayout* cls = classLayout(typeNumber);
  const uint64_t objects = cls != nullptr ? cls->objectCount : 0;
  // The index's order counts a repeated object twice, where creation order
  // drops the repeat: entries read from a file must show they have none.
  if (order == CandidateOrder::any &&
      (!walked.readFromFile() || eachOnce(candidates, objects, impl_->seenOrdinals)))
    return true;
  // Already in creation order when the ordinals ascend (a range of one key,
  // or keys that grow with creation order); otherwise a few are sorted and
  // more go through the set that orders them.
  if (idsAscend(candidates)) return true;
  if (fewEnoughToSort(candidates.size(), objects)) {
    sortByOrdinal(candidates, impl_->sortRoom);
    return true;
  }
  OrdinalSet& inOrder = impl_->inCreationOrder;
  try {
    inOrder.reserve(objects);
    for (zpiHandle<zzObj> h : candidates) inOrder.add(idOf(h) & ordinalMask);
  } catch (...) {
    inOrder.clear();  // the next selection starts from an empty set
    throw;
  }
  candidates.clear();
  inOrder.drain(
      [&](uint64_t ordinal) { candidates.push_back(handleOf(packObjectId(typeNumber, ordinal))); });
  return true;
}

void IndexSet::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->byClass.clear();
  impl_->inCreationOrder = OrdinalSet();
  impl_->sortRoom = {};
  impl_->seenOrdinals = {};
}

}  // namespace zk
