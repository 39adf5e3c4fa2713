// The ordered indexes of the store.
//
// Every index keeps its objects under a byte key whose plain byte order is the
// order in which queries compare the attribute: integers by their storage's
// signedness, floating values by IEEE order (NaN has no key, since no range
// holds it), texts by the process's collation.  One key format for all kinds
// keeps range selection and intersection the same code for every index.
#include "indexset.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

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

std::string bigEndian(uint64_t value) {
  std::string key(8, '\0');
  for (int i = 7; i >= 0; --i) {
    key[static_cast<size_t>(i)] = static_cast<char>(value & 0xFFU);
    value >>= 8;
  }
  return key;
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
std::string signedKey(int64_t value) {
  return bigEndian(static_cast<uint64_t>(value) ^ (uint64_t{1} << 63));
}

// Null for NaN.  Positive values get their top bit set, negative values all
// bits flipped, which turns IEEE order into unsigned order.
std::optional<std::string> floatingKey(double value) {
  if (std::isnan(value)) return std::nullopt;
  if (value == 0.0) value = 0.0;  // -0 and +0 compare equal
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  return bigEndian(bits);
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
struct Bound {
  std::string key;
  bool inclusive = true;
};

// The keys that the fields on one index let through: the intersection of
// their ranges.
struct Interval {
  bool empty = false;
  std::optional<Bound> lower;
  std::optional<Bound> upper;

  void raiseLower(std::string key, bool inclusive) {
    if (!lower || key > lower->key || (key == lower->key && !inclusive))
      lower = Bound{std::move(key), inclusive};
  }
  void lowerUpper(std::string key, bool inclusive) {
    if (!upper || key < upper->key || (key == upper->key && !inclusive))
      upper = Bound{std::move(key), inclusive};
  }
  void narrow(zzRelatOp relation, const std::string& key) {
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
  bool holds(const std::string& key) const {
    if (empty) return false;
    if (lower && (key < lower->key || (key == lower->key && !lower->inclusive))) return false;
    if (upper && (key > upper->key || (key == upper->key && !upper->inclusive))) return false;
    return true;
  }
};

class Index {
 public:
  using Entries = std::multimap<std::string, zzObj*>;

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
    textCharacters_ = resolvePath(typeNumber, path).stringLength;
  }

  const std::string& path() const { return path_; }
  ztiBaseType baseType() const { return baseType_; }

  void insert(zzObj* object) {
    if (kind_ == KeyKind::Text) followCollation();
    remove(object);
    std::optional<std::string> key = keyOfObject(object);
    if (!key) return;
    positions_.emplace(object, entries_.emplace(std::move(*key), object));
  }

  void remove(zzObj* object) {
    auto found = positions_.find(object);
    if (found == positions_.end()) return;
    entries_.erase(found->second);
    positions_.erase(found);
  }

  // Tightens the interval by one field; false when the field's value cannot
  // be read in this index's terms, so that the field must be ignored.
  bool narrow(const zzLookupFieldBase& field, Interval& interval) const {
    const void* value = field.getValue();
    if (value == nullptr || field.getType() != static_cast<int>(baseType_)) return false;
    zzRelatOp relation = field.getRelatOp();
    if (relation < zzLessThan || relation > zzGreaterThanEqual) return false;
    if (kind_ == KeyKind::Text) {
      // Keys made in another collation than the current one cannot be
      // compared with a bound made now: let every object through.
      if (collation_ != currentCollation()) return true;
      interval.narrow(relation, textKey(static_cast<const char*>(value), byBytes()));
      return true;
    }
    std::optional<std::string> key = keyOfScalar(value);
    if (!key) {
      interval.empty = true;  // a NaN bound: no comparison with it holds
      return true;
    }
    interval.narrow(relation, *key);
    return true;
  }

  std::pair<Entries::const_iterator, Entries::const_iterator> range(
      const Interval& interval) const {
    if (interval.empty || interval.crossed()) return {entries_.end(), entries_.end()};
    auto first = entries_.begin();
    auto last = entries_.end();
    if (interval.lower) {
      first = interval.lower->inclusive ? entries_.lower_bound(interval.lower->key)
                                        : entries_.upper_bound(interval.lower->key);
    }
    if (interval.upper) {
      last = interval.upper->inclusive ? entries_.upper_bound(interval.upper->key)
                                       : entries_.lower_bound(interval.upper->key);
    }
    return {first, last};
  }

  bool holds(zzObj* object, const Interval& interval) const {
    auto found = positions_.find(object);
    return found != positions_.end() && interval.holds(found->second->first);
  }

 private:
  bool byBytes() const { return collatesByBytes(collation_); }

  // Texts are keyed by the collation in force when they were inserted; when
  // it has changed, every key is made again so that they stay comparable.
  void followCollation() {
    std::string now = currentCollation();
    if (now == collation_) return;
    collation_ = std::move(now);
    std::vector<zzObj*> objects;
    objects.reserve(positions_.size());
    for (const auto& [object, position] : positions_) objects.push_back(object);
    entries_.clear();
    positions_.clear();
    for (zzObj* object : objects) {
      std::optional<std::string> key = keyOfObject(object);
      if (key) positions_.emplace(object, entries_.emplace(std::move(*key), object));
    }
  }

  // The object's key as queries see the attribute; none when the attribute
  // cannot be compared (no value, NaN, path not followable).
  std::optional<std::string> keyOfObject(zzObj* object) const {
    if (object == nullptr || object->removed || object->typeNumber != typeNumber_)
      return std::nullopt;
    zpiHandle<zzObj> handle(object);
    zpiHandle<zzObj> holder;
    const void* value = nullptr;
    if (resolver_->resolve(handle, zzModeRead, holder, value) == 0) return std::nullopt;
    if (kind_ == KeyKind::Text) return textKey(utf8Of(value).c_str(), byBytes());
    if (value == nullptr) return std::nullopt;
    return keyOfScalar(value);
  }

  std::optional<std::string> keyOfScalar(const void* bytes) const {
    switch (kind_) {
      case KeyKind::SignedInteger:
        return signedKey(readSigned(bytes, size_));
      case KeyKind::UnsignedInteger:
        return bigEndian(readUnsigned(bytes, size_));
      case KeyKind::Floating:
        return floatingKey(size_ == 4 ? double{readAs<float>(bytes)} : readAs<double>(bytes));
      case KeyKind::Text:
        break;
    }
    return std::nullopt;
  }

  // The text as queries compare it: an absent value is the empty text, and
  // 16-bit and 32-bit texts compare in their UTF-8 form.
  std::string utf8Of(const void* value) const {
    if (value == nullptr) return std::string();
    if (baseType_ == ztiChar16 || baseType_ == ztiChar32) {
      std::u32string wide;
      const size_t width = baseType_ == ztiChar16 ? 2 : 4;
      for (uint32_t i = 0; textCharacters_ == 0 || i < textCharacters_; ++i) {
        const void* at = static_cast<const char*>(value) + i * width;
        char32_t c = width == 2 ? readAs<char16_t>(at) : readAs<char32_t>(at);
        if (c == 0) break;
        wide.push_back(c);
      }
      if (baseType_ == ztiChar32) return zzUtf8String(wide.c_str()).head();
      std::u16string narrow(wide.begin(), wide.end());
      return zzUtf8String(narrow.c_str()).head();
    }
    const char* text = static_cast<const char*>(value);
    if (textCharacters_ == 0) return text;
    const void* end = std::memchr(text, 0, textCharacters_);
    return end != nullptr ? std::string(text, static_cast<const char*>(end))
                          : std::string(text, textCharacters_);
  }

  uint32_t typeNumber_;
  std::string path_;
  ztiBaseType baseType_;
  KeyKind kind_;
  uint32_t size_;
  uint32_t textCharacters_ = 0;
  std::string collation_;
  std::unique_ptr<ztiQuery> resolver_;
  Entries entries_;
  std::unordered_map<zzObj*, Entries::iterator> positions_;
};

// One index and what the key's fields let through it.
struct Restriction {
  const Index* index;
  Interval interval;
};

}  // namespace

struct IndexSet::Impl {
  // Per class, its indexes; few per class, so a list is enough.
  std::unordered_map<uint32_t, std::vector<std::unique_ptr<Index>>> byClass;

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
      const Index* index = find(key.getTypeNumber(), field->getPath());
      if (index == nullptr) continue;
      auto same = std::find_if(result.begin(), result.end(),
                               [index](const Restriction& r) { return r.index == index; });
      Interval interval = same != result.end() ? same->interval : Interval{};
      if (!index->narrow(*field, interval)) continue;
      if (same != result.end())
        same->interval = std::move(interval);
      else
        result.push_back(Restriction{index, std::move(interval)});
    }
    return result;
  }
};

IndexSet::IndexSet() : impl_(std::make_unique<Impl>()) {}
IndexSet::~IndexSet() = default;

bool IndexSet::create(uint32_t typeNumber, std::string_view path,
                      const std::vector<zzObj*>& existing) {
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
  auto index = std::make_unique<Index>(typeNumber, path, baseType, *kind);
  for (zzObj* object : existing) index->insert(object);
  impl_->byClass[typeNumber].push_back(std::move(index));
  return true;
}

bool IndexSet::has(uint32_t typeNumber, std::string_view path) const {
  return impl_->find(typeNumber, path) != nullptr;
}

void IndexSet::remove(zzObj* object, uint32_t typeNumber) {
  auto found = impl_->byClass.find(typeNumber);
  if (found == impl_->byClass.end()) return;
  for (const auto& index : found->second) index->remove(object);
}

void IndexSet::insert(zzObj* object, uint32_t typeNumber) {
  auto found = impl_->byClass.find(typeNumber);
  if (found == impl_->byClass.end()) return;
  for (const auto& index : found->second) index->insert(object);
}

bool IndexSet::serves(const zzLookupKey& key) const {
  for (uint32_t i = 0; i < key.getNumberOfFields(); ++i) {
    const zzLookupFieldBase* field = key.getField(i);
    if (field != nullptr && has(key.getTypeNumber(), field->getPath())) return true;
  }
  return false;
}

bool IndexSet::select(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates) const {
  std::vector<Restriction> restrictions = impl_->restrictions(key);
  if (restrictions.empty()) return false;

  // Walk the narrowest range and test its objects against the others, so the
  // cost follows the candidates, not the class.  Counting stops at the best
  // size found so far.
  size_t best = 0;
  size_t bestSize = std::numeric_limits<size_t>::max();
  for (size_t i = 0; i < restrictions.size(); ++i) {
    auto [first, last] = restrictions[i].index->range(restrictions[i].interval);
    size_t size = 0;
    for (auto at = first; at != last && size < bestSize; ++at) ++size;
    if (size < bestSize) {
      bestSize = size;
      best = i;
    }
  }

  std::vector<zzObj*> chosen;
  auto [first, last] = restrictions[best].index->range(restrictions[best].interval);
  for (auto at = first; at != last; ++at) {
    bool held = true;
    for (size_t i = 0; i < restrictions.size() && held; ++i)
      if (i != best) held = restrictions[i].index->holds(at->second, restrictions[i].interval);
    if (held) chosen.push_back(at->second);
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const zzObj* a, const zzObj* b) { return creationOrdinal(a) < creationOrdinal(b); });
  candidates.clear();
  candidates.reserve(chosen.size());
  for (zzObj* object : chosen) candidates.emplace_back(object);
  return true;
}

void IndexSet::clear() { impl_->byClass.clear(); }

}  // namespace zk
