#include "zkernel/store.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "indexset.h"
#include "storeimpl.h"
#include "zkernel/utf8.h"

namespace zk {
namespace {

// Sizes beyond this are refused, so that offsets always fit 32 bits.
constexpr uint64_t maxClassBytes = uint64_t{1} << 30;

bool isIntegerType(ztiBaseType type) {
  return baseTypeSize(type) != 0 && type != ztiFloat32 && type != ztiFloat64;
}

const char* typeName(ztiBaseType type) {
  switch (type) {
    case ztiChar:
      return "char";
    case ztiInt8:
      return "int8";
    case ztiUInt8:
      return "uint8";
    case ztiInt16:
      return "int16";
    case ztiUInt16:
      return "uint16";
    case ztiInt32:
      return "int32";
    case ztiUInt32:
      return "uint32";
    case ztiFloat32:
      return "float32";
    case ztiFloat64:
      return "float64";
    case ztiEmbedded:
      return "embedded";
    case ztiReference:
      return "reference";
    case ztiInt64:
      return "int64";
    case ztiUInt64:
      return "uint64";
    case ztiChar16:
      return "char16";
    case ztiChar32:
      return "char32";
    case ztiBool:
      return "bool";
    default:
      return "none";
  }
}

bool isIdentifier(std::string_view name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !digit(c)) return false;
  return true;
}

// Class names may carry namespace qualifiers (ns::Name).
bool isClassName(std::string_view name) {
  for (;;) {
    size_t colons = name.find("::");
    if (!isIdentifier(name.substr(0, colons))) return false;
    if (colons == std::string_view::npos) return true;
    name.remove_prefix(colons + 2);
  }
}

// Zeroed storage for object bytes, released only with the store's objects.
class ByteArena {
 public:
  uint8_t* allocate(size_t size) {
    size = (size + 15) & ~size_t{15};
    if (size == 0) size = 16;
    if (size > chunkBytes / 4) return chunks_.emplace_back(new uint8_t[size]()).get();
    if (size > left_) {
      next_ = chunks_.emplace_back(new uint8_t[chunkBytes]()).get();
      left_ = chunkBytes;
    }
    uint8_t* block = next_;
    next_ += size;
    left_ -= size;
    return block;
  }
  void clear() {
    chunks_.clear();
    next_ = nullptr;
    left_ = 0;
  }

 private:
  static constexpr size_t chunkBytes = size_t{1} << 20;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
};

uint64_t nextClassSerial() {
  static uint64_t serial = 0;  // under the registry's lock; never reset
  return ++serial;
}

void setPresence(zzObj* object, uint32_t bit, bool present) {
  uint8_t mask = static_cast<uint8_t>(1U << (bit % 8));
  if (present)
    object->presence[bit / 8] |= mask;
  else
    object->presence[bit / 8] &= static_cast<uint8_t>(~mask);
}

}  // namespace

struct Member {
  Attribute decl;
  uint32_t offset = 0;
  uint32_t elementSize = 0;
  uint32_t presenceBit = 0;  // of the first element
  uint32_t elementBits = 0;  // presence bits per element
};

// A class as stored: its members' places and its objects.
struct ClassLayout {
  std::string name;
  uint32_t typeNumber = 0;
  uint64_t serial = 0;
  const ClassLayout* base = nullptr;
  std::vector<Member> members;  // its own; the base's come first in the bytes
  uint32_t byteSize = 0;
  uint32_t alignment = 1;
  uint32_t bitCount = 0;

  // Its objects (object state: changed only by writers, never by definitions).
  std::vector<zzObj*> objects;  // creation order, tombstones included
  size_t liveCount = 0;
  bool indexed = false;  // some index of the class needs to hear of changes
};

struct Store::Impl {
  // The class registry, locked so that definitions and lookups may meet.
  mutable std::shared_mutex registryMutex;
  std::vector<std::unique_ptr<ClassLayout>> classes;  // type number - 1
  std::unordered_map<std::string, uint32_t> classByName;

  // Objects: tombstones stay, so handles and ids stay valid.
  std::deque<zzObj> objectPool;
  ByteArena bytes;
  std::vector<zzObj*> objectsById;  // id - 1
  IndexSet indexes;

  ClassLayout* layout(uint32_t typeNumber) const {
    if (typeNumber == 0 || typeNumber > classes.size()) return nullptr;
    return classes[typeNumber - 1].get();
  }

  // Layouts never move, so the pointer stays good after the lock.
  ClassLayout* lockedLayout(uint32_t typeNumber) const {
    std::shared_lock lock(registryMutex);
    return layout(typeNumber);
  }

  // The object a writer may change through slot, or null.
  static zzObj* writable(zpiHandle<zzObj> handle, const Slot& slot) {
    zzObj* object = handle.get();
    if (object == nullptr || object->removed || object->typeNumber != slot.typeNumber)
      return nullptr;
    if (uint64_t{slot.offset} + slot.size > object->byteSize) return nullptr;
    if (slot.presenceBit >= object->bitCount) return nullptr;
    return object;
  }

  // Replaces the slot's bytes (size bytes, the rest zeroed) and its presence,
  // keeping the class's indexes current.
  void write(zzObj* object, const Slot& slot, const void* value, size_t size, bool present) {
    bool indexed = object->layout->indexed;
    if (indexed) indexes.remove(object, object->typeNumber);
    uint8_t* target = object->bytes + slot.offset;
    std::memset(target, 0, slot.size);
    if (size > 0) std::memcpy(target, value, size);
    setPresence(object, slot.presenceBit, present);
    if (indexed) indexes.insert(object, object->typeNumber);
  }
};

namespace {

Store::Impl* theImpl = nullptr;

// Lays out one attribute after `end` bytes and `bits` presence bits.
bool layOutMember(const Store::Impl& impl, uint32_t ownType, const Attribute& decl, uint64_t& end,
                  uint64_t& bits, uint32_t& alignment, Member& member) {
  uint32_t elementSize = 0;
  uint32_t elementAlign = 1;
  uint32_t elementBits = 1;
  if (decl.type == ztiEmbedded) {
    const ClassLayout* target = impl.layout(decl.targetType);
    if (target == nullptr || decl.targetType == ownType || decl.stringLength != 0) return false;
    elementSize = target->byteSize;
    elementAlign = target->alignment;
    elementBits = target->bitCount;
  } else if (decl.type == ztiReference) {
    // The target may be defined later (or be this class): only paths need it.
    if (decl.targetType == 0 || decl.stringLength != 0) return false;
    elementSize = elementAlign = 8;
  } else {
    uint32_t size = baseTypeSize(decl.type);
    if (size == 0) return false;
    if (decl.stringLength > 0 && !isIntegerType(decl.type)) return false;
    elementAlign = size;
    uint64_t total = uint64_t{size} * std::max<uint32_t>(decl.stringLength, 1);
    if (total > maxClassBytes) return false;
    elementSize = static_cast<uint32_t>(total);
  }
  uint64_t count = std::max<uint32_t>(decl.arrayLength, 1);
  end = (end + elementAlign - 1) / elementAlign * elementAlign;
  member.decl = decl;
  member.offset = static_cast<uint32_t>(end);
  member.elementSize = elementSize;
  member.presenceBit = static_cast<uint32_t>(bits);
  member.elementBits = elementBits;
  end += count * elementSize;
  bits += count * elementBits;
  alignment = std::max(alignment, elementAlign);
  return end <= maxClassBytes && bits <= maxClassBytes;
}

// Finds a member by plain name (nearest declaration) in a class or its bases.
const Member* findMember(const ClassLayout* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->base)
    for (const Member& member : cls->members)
      if (member.decl.name == name) return &member;
  return nullptr;
}

const ClassLayout* findQualifier(const ClassLayout* cls, std::string_view qualifier) {
  for (; cls != nullptr; cls = cls->base)
    if (cls->name == qualifier) return cls;
  return nullptr;
}

// Reads one path and follows it through the layouts.
class PathResolver {
 public:
  PathResolver(const Store::Impl& impl, std::string_view path) : impl_(impl), rest_(path) {
    result_.text = std::string(path);
  }

  ResolvedPath run(uint32_t typeNumber) {
    cls_ = impl_.layout(typeNumber);
    if (cls_ == nullptr) return fail("unknown type number " + std::to_string(typeNumber));
    result_.classSerial = cls_->serial;
    line("path \"" + result_.text + "\" in class " + classText(cls_));
    for (;;) {
      std::string_view qualifier, name;
      uint32_t index = 0;
      bool indexed = false;
      if (!readSegment(qualifier, name, index, indexed)) return fail("malformed path");
      const ClassLayout* scope = cls_;
      if (!qualifier.empty()) {
        scope = findQualifier(cls_, qualifier);
        if (scope == nullptr)
          return fail(std::string(qualifier) + " is not " + cls_->name + " or a base of it");
      }
      const Member* member = findMember(scope, name);
      if (member == nullptr) return fail("no member " + std::string(name) + " in " + scope->name);
      if (member->decl.arrayLength > 0 && !indexed)
        return fail(std::string(name) + " is an array and needs an index");
      if (member->decl.arrayLength == 0 && indexed) return fail(std::string(name) + " is no array");
      if (indexed && index >= member->decl.arrayLength)
        return fail("index " + std::to_string(index) + " out of bounds for " + std::string(name) +
                    "[" + std::to_string(member->decl.arrayLength) + "]");
      offset_ += member->offset + index * member->elementSize;
      bit_ += member->presenceBit + index * member->elementBits;
      std::string step = std::string(name) + (indexed ? "[" + std::to_string(index) + "]" : "");
      Separator separator;
      if (!readSeparator(separator)) return fail("malformed path");
      if (member->decl.type == ztiEmbedded) {
        if (separator != Separator::dot) return fail(step + " is an embedded object, not a value");
        cls_ = impl_.layout(member->decl.targetType);
        line("step " + step + ": embedded " + classText(cls_) + " at offset " +
             std::to_string(offset_));
        continue;
      }
      if (member->decl.type == ztiReference && separator == Separator::arrow) {
        const ClassLayout* target = impl_.layout(member->decl.targetType);
        if (target == nullptr) return fail(step + " refers to an unknown class");
        result_.hops.push_back(PathHop{offset_, bit_, target->serial});
        result_.crossesReference = true;
        line("step " + step + ": reference at offset " + std::to_string(offset_) +
             ", followed to " + classText(target));
        cls_ = target;
        offset_ = bit_ = 0;
        continue;
      }
      if (separator == Separator::dot) return fail(step + " is not an embedded object");
      if (separator == Separator::arrow) return fail(step + " is not a reference");
      return leaf(*member, step);
    }
  }

 private:
  enum class Separator { end, dot, arrow };

  static std::string classText(const ClassLayout* cls) {
    return cls->name + " (type " + std::to_string(cls->typeNumber) + ")";
  }

  void line(const std::string& text) { result_.description += "          " + text + "\n"; }

  ResolvedPath fail(const std::string& reason) {
    ResolvedPath failed;
    failed.text = result_.text;
    failed.description =
        "          path \"" + failed.text + "\" does not resolve: " + reason + "\n";
    return failed;
  }

  ResolvedPath leaf(const Member& member, const std::string& step) {
    result_.ok = true;
    result_.offset = offset_;
    result_.presenceBit = bit_;
    result_.size = member.elementSize;
    result_.holderTypeNumber = cls_->typeNumber;
    result_.baseType = member.decl.type;
    result_.stringLength = member.decl.stringLength;
    result_.stringFlag = member.decl.stringLength > 0;
    if (member.decl.type == ztiReference) result_.targetType = member.decl.targetType;
    std::string kind = std::to_string(member.decl.type) + " (" + typeName(member.decl.type) + ")";
    if (result_.stringFlag) kind += ", string of " + std::to_string(result_.stringLength);
    line("leaf " + step + ": base type " + kind + ", offset " + std::to_string(offset_) + ", " +
         std::to_string(result_.size) + " bytes");
    return std::move(result_);
  }

  // [Qualifier::]name[index]
  bool readSegment(std::string_view& qualifier, std::string_view& name, uint32_t& index,
                   bool& indexed) {
    size_t end = 0;
    while (end < rest_.size() && rest_[end] != '.' && rest_[end] != '-' && rest_[end] != '[') ++end;
    std::string_view word = rest_.substr(0, end);
    size_t colons = word.rfind("::");
    if (colons != std::string_view::npos) {
      qualifier = word.substr(0, colons);
      word.remove_prefix(colons + 2);
      if (!isClassName(qualifier)) return false;
    }
    if (!isIdentifier(word)) return false;
    name = word;
    rest_.remove_prefix(end);
    if (rest_.empty() || rest_[0] != '[') return true;
    size_t close = rest_.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i)
      if (rest_[i] < '0' || rest_[i] > '9') return false;
    uint64_t value = 0;
    for (size_t i = 1; i < close; ++i) {
      value = value * 10 + static_cast<uint64_t>(rest_[i] - '0');
      if (value > std::numeric_limits<uint32_t>::max()) return false;
    }
    index = static_cast<uint32_t>(value);
    indexed = true;
    rest_.remove_prefix(close + 1);
    return true;
  }

  bool readSeparator(Separator& separator) {
    if (rest_.empty()) {
      separator = Separator::end;
    } else if (rest_[0] == '.') {
      separator = Separator::dot;
      rest_.remove_prefix(1);
    } else if (rest_.substr(0, 2) == "->") {
      separator = Separator::arrow;
      rest_.remove_prefix(2);
    } else {
      return false;
    }
    return separator == Separator::end || !rest_.empty();
  }

  const Store::Impl& impl_;
  std::string_view rest_;
  const ClassLayout* cls_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t bit_ = 0;
  ResolvedPath result_;
};

template <class T>
bool inRange(int64_t value) {
  if (value < 0)
    return std::numeric_limits<T>::is_signed && value >= int64_t{std::numeric_limits<T>::min()};
  return static_cast<uint64_t>(value) <= uint64_t{std::numeric_limits<T>::max()};
}

template <class T>
size_t store(uint8_t* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
  return sizeof value;
}

bool isScalarSlot(const Slot& slot) { return !slot.isReference && slot.stringLength == 0; }

// The bytes of an integer in the slot's storage; 0 when it does not fit.
size_t encodeInteger(const Slot& slot, int64_t value, uint8_t* buffer) {
  if (!isScalarSlot(slot)) return 0;
  switch (slot.type) {
    case ztiChar:
    case ztiInt8:
      return inRange<int8_t>(value) ? store(buffer, static_cast<int8_t>(value)) : 0;
    case ztiUInt8:
      return inRange<uint8_t>(value) ? store(buffer, static_cast<uint8_t>(value)) : 0;
    case ztiBool:
      return value == 0 || value == 1 ? store(buffer, static_cast<uint8_t>(value)) : 0;
    case ztiInt16:
      return inRange<int16_t>(value) ? store(buffer, static_cast<int16_t>(value)) : 0;
    case ztiUInt16:
    case ztiChar16:
      return inRange<uint16_t>(value) ? store(buffer, static_cast<uint16_t>(value)) : 0;
    case ztiInt32:
      return inRange<int32_t>(value) ? store(buffer, static_cast<int32_t>(value)) : 0;
    case ztiUInt32:
    case ztiChar32:
      return inRange<uint32_t>(value) ? store(buffer, static_cast<uint32_t>(value)) : 0;
    case ztiInt64:
      return store(buffer, value);
    case ztiUInt64:
      return value >= 0 ? store(buffer, static_cast<uint64_t>(value)) : 0;
    case ztiFloat32:
      return store(buffer, static_cast<float>(value));
    case ztiFloat64:
      return store(buffer, static_cast<double>(value));
    default:
      return 0;
  }
}

size_t encodeUnsigned(const Slot& slot, uint64_t value, uint8_t* buffer) {
  if (value <= uint64_t{std::numeric_limits<int64_t>::max()})
    return encodeInteger(slot, static_cast<int64_t>(value), buffer);
  if (!isScalarSlot(slot)) return 0;
  switch (slot.type) {
    case ztiUInt64:
      return store(buffer, value);
    case ztiFloat32:
      return store(buffer, static_cast<float>(value));
    case ztiFloat64:
      return store(buffer, static_cast<double>(value));
    default:
      return 0;
  }
}

size_t encodeFloat(const Slot& slot, double value, uint8_t* buffer) {
  if (!isScalarSlot(slot)) return 0;
  if (slot.type == ztiFloat64) return store(buffer, value);
  if (slot.type != ztiFloat32) return 0;
  // A finite double beyond float's range has no float value.
  if (std::isfinite(value) && std::fabs(value) > double{FLT_MAX}) return 0;
  return store(buffer, static_cast<float>(value));
}

template <class Unit>
void append(std::vector<uint8_t>& out, Unit unit) {
  size_t at = out.size();
  out.resize(at + sizeof unit);
  std::memcpy(out.data() + at, &unit, sizeof unit);
}

// The characters of a UTF-8 text in a 16-bit or 32-bit slot's width, NUL
// excluded; false when the text is not valid UTF-8.
bool encodeWideText(const Slot& slot, std::string_view utf8, std::vector<uint8_t>& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    if (!zk::nextCodePoint(utf8, i, code)) return false;
    if (slot.type == ztiChar32) {
      append(out, code);
    } else if (code < 0x10000) {
      append(out, static_cast<char16_t>(code));
    } else {
      append(out, static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      append(out, static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return true;
}

}  // namespace

uint64_t creationOrdinal(const zzObj* object) { return object->id; }

const zzObj* objectById(uint64_t id) {
  if (theImpl == nullptr) return nullptr;
  const Store::Impl& impl = *theImpl;
  if (id == 0 || id > impl.objectsById.size()) return nullptr;
  const zzObj* object = impl.objectsById[id - 1];
  return object->removed ? nullptr : object;
}

ResolvedPath resolvePath(uint32_t typeNumber, std::string_view path) {
  Store::instance();  // the registry exists before the first class is asked for
  std::shared_lock lock(theImpl->registryMutex);
  return PathResolver(*theImpl, path).run(typeNumber);
}

Store& Store::instance() {
  static Store store;
  return store;
}

Store::Store() : impl_(std::make_unique<Impl>()) { theImpl = impl_.get(); }
Store::~Store() = default;

uint32_t Store::defineClass(const std::string& name, const std::vector<Attribute>& attributes,
                            uint32_t baseTypeNumber) {
  std::unique_lock lock(impl_->registryMutex);
  if (!isClassName(name) || impl_->classByName.count(name) != 0) return 0;
  if (impl_->classes.size() >= std::numeric_limits<uint32_t>::max() - 1) return 0;
  auto cls = std::make_unique<ClassLayout>();
  cls->name = name;
  cls->typeNumber = static_cast<uint32_t>(impl_->classes.size() + 1);
  if (baseTypeNumber != 0) {
    cls->base = impl_->layout(baseTypeNumber);
    if (cls->base == nullptr) return 0;
  }
  uint64_t end = cls->base ? cls->base->byteSize : 0;
  uint64_t bits = cls->base ? cls->base->bitCount : 0;
  cls->alignment = cls->base ? cls->base->alignment : 1;
  for (const Attribute& decl : attributes) {
    if (!isIdentifier(decl.name)) return 0;
    for (const Member& earlier : cls->members)
      if (earlier.decl.name == decl.name) return 0;
    Member member;
    if (!layOutMember(*impl_, cls->typeNumber, decl, end, bits, cls->alignment, member)) return 0;
    cls->members.push_back(std::move(member));
  }
  end = (end + cls->alignment - 1) / cls->alignment * cls->alignment;
  cls->byteSize = static_cast<uint32_t>(end);
  cls->bitCount = static_cast<uint32_t>(bits);
  cls->serial = nextClassSerial();
  uint32_t typeNumber = cls->typeNumber;
  // Room first, so that a failed allocation leaves the registry as it was.
  impl_->classes.reserve(impl_->classes.size() + 1);
  impl_->classByName.emplace(name, typeNumber);
  impl_->classes.push_back(std::move(cls));
  return typeNumber;
}

bool Store::hasClass(uint32_t typeNumber) const {
  return impl_->lockedLayout(typeNumber) != nullptr;
}

std::string Store::className(uint32_t typeNumber) const {
  std::shared_lock lock(impl_->registryMutex);
  const ClassLayout* cls = impl_->layout(typeNumber);
  return cls ? cls->name : std::string();
}

uint32_t Store::classNamed(std::string_view name) const {
  std::shared_lock lock(impl_->registryMutex);
  auto found = impl_->classByName.find(std::string(name));
  return found == impl_->classByName.end() ? 0 : found->second;
}

zpiHandle<zzObj> Store::createObject(uint32_t typeNumber) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  if (cls == nullptr) return zpiHandle<zzObj>();
  zzObj& object = impl_->objectPool.emplace_back();
  object.id = impl_->objectsById.size() + 1;
  object.classSerial = cls->serial;
  object.typeNumber = typeNumber;
  object.layout = cls;
  object.byteSize = cls->byteSize;
  object.bitCount = cls->bitCount;
  object.bytes = impl_->bytes.allocate(size_t{cls->byteSize} + (cls->bitCount + 7) / 8);
  object.presence = object.bytes + cls->byteSize;
  impl_->objectsById.push_back(&object);
  cls->objects.push_back(&object);
  ++cls->liveCount;
  if (cls->indexed) impl_->indexes.insert(&object, typeNumber);
  return zpiHandle<zzObj>(&object);
}

void Store::removeObject(zpiHandle<zzObj> handle) {
  zzObj* object = handle.get();
  if (object == nullptr || object->removed) return;
  if (object->layout->indexed) impl_->indexes.remove(object, object->typeNumber);
  object->removed = true;
  --object->layout->liveCount;
}

std::vector<zpiHandle<zzObj>> Store::objectsOf(uint32_t typeNumber) const {
  std::vector<zpiHandle<zzObj>> live;
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  if (cls == nullptr) return live;
  live.reserve(cls->liveCount);
  for (zzObj* object : cls->objects)
    if (!object->removed) live.emplace_back(object);
  return live;
}

size_t Store::objectCount(uint32_t typeNumber) const {
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  return cls ? cls->liveCount : 0;
}

uint32_t Store::typeOf(zpiHandle<zzObj> handle) const {
  const zzObj* object = handle.get();
  return object == nullptr || object->removed ? 0 : object->typeNumber;
}

std::optional<Slot> Store::slot(uint32_t typeNumber, std::string_view path) const {
  ResolvedPath resolved = resolvePath(typeNumber, path);
  if (!resolved.ok || resolved.crossesReference) return std::nullopt;
  Slot slot;
  slot.typeNumber = typeNumber;
  slot.offset = resolved.offset;
  slot.size = resolved.size;
  slot.presenceBit = resolved.presenceBit;
  slot.type = resolved.baseType;
  slot.stringLength = resolved.stringLength;
  slot.isReference = resolved.baseType == ztiReference;
  slot.targetType = resolved.targetType;
  return slot;
}

// Encodes value in the slot's storage and writes it; false when it does not fit.
template <class Value>
bool Store::writeScalar(zpiHandle<zzObj> handle, const Slot& slot, Value value,
                        size_t (*encode)(const Slot&, Value, uint8_t*)) {
  zzObj* object = Impl::writable(handle, slot);
  uint8_t buffer[8];
  size_t size = object ? encode(slot, value, buffer) : 0;
  if (size == 0 || size != slot.size) return false;
  impl_->write(object, slot, buffer, size, true);
  return true;
}

bool Store::setInteger(zpiHandle<zzObj> handle, const Slot& slot, int64_t value) {
  return writeScalar(handle, slot, value, encodeInteger);
}

bool Store::setUnsigned(zpiHandle<zzObj> handle, const Slot& slot, uint64_t value) {
  return writeScalar(handle, slot, value, encodeUnsigned);
}

bool Store::setFloat(zpiHandle<zzObj> handle, const Slot& slot, double value) {
  return writeScalar(handle, slot, value, encodeFloat);
}

bool Store::setText(zpiHandle<zzObj> handle, const Slot& slot, std::string_view utf8) {
  zzObj* object = Impl::writable(handle, slot);
  if (object == nullptr || slot.stringLength == 0 || slot.isReference) return false;
  if (utf8.find('\0') != std::string_view::npos) return false;  // it would end the text early
  if (slot.type == ztiChar || slot.type == ztiInt8) {
    if (utf8.size() >= slot.size) return false;
    impl_->write(object, slot, utf8.data(), utf8.size(), true);
    return true;
  }
  if (slot.type != ztiChar16 && slot.type != ztiChar32) return false;
  // One buffer per thread: loading many texts should not allocate each time.
  thread_local std::vector<uint8_t> characters;
  if (!encodeWideText(slot, utf8, characters) || characters.size() >= slot.size) return false;
  impl_->write(object, slot, characters.data(), characters.size(), true);
  return true;
}

bool Store::setBytes(zpiHandle<zzObj> handle, const Slot& slot, const void* bytes, size_t size) {
  zzObj* object = Impl::writable(handle, slot);
  if (object == nullptr || slot.isReference || (bytes == nullptr && size > 0)) return false;
  if (slot.stringLength == 0) {
    if (size != slot.size) return false;
  } else {
    // The text must keep a terminating NUL within the slot.
    uint32_t width = slot.size / slot.stringLength;
    if (size > slot.size || size % width != 0) return false;
    if (size == slot.size) {
      const auto* last = static_cast<const uint8_t*>(bytes) + size - width;
      for (uint32_t i = 0; i < width; ++i)
        if (last[i] != 0) return false;
    }
  }
  impl_->write(object, slot, bytes, size, true);
  return true;
}

bool Store::setReference(zpiHandle<zzObj> handle, const Slot& slot, zpiHandle<zzObj> target) {
  zzObj* object = Impl::writable(handle, slot);
  if (object == nullptr || !slot.isReference || slot.size != sizeof(uint64_t)) return false;
  uint64_t id = 0;
  if (!target.isEmpty()) {
    const zzObj* referenced = target.get();
    if (referenced->removed || referenced->typeNumber != slot.targetType) return false;
    id = referenced->id;
  }
  impl_->write(object, slot, &id, sizeof id, true);
  return true;
}

void Store::clearValue(zpiHandle<zzObj> handle, const Slot& slot) {
  zzObj* object = Impl::writable(handle, slot);
  if (object != nullptr) impl_->write(object, slot, nullptr, 0, false);
}

bool Store::createIndex(uint32_t typeNumber, std::string_view path) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  if (cls == nullptr) return false;
  std::vector<zzObj*> existing;
  existing.reserve(cls->liveCount);
  for (zzObj* object : cls->objects)
    if (!object->removed) existing.push_back(object);
  if (!impl_->indexes.create(typeNumber, path, existing)) return false;
  cls->indexed = true;
  return true;
}

bool Store::hasIndex(uint32_t typeNumber, std::string_view path) const {
  return impl_->indexes.has(typeNumber, path);
}

bool Store::selectCandidates(const zzLookupKey& key,
                             std::vector<zpiHandle<zzObj>>& candidates) const {
  return impl_->indexes.select(key, candidates);
}

void Store::reset() {
  impl_->indexes.clear();
  std::unique_lock lock(impl_->registryMutex);
  impl_->classes.clear();
  impl_->classByName.clear();
  impl_->objectsById.clear();
  impl_->objectPool.clear();
  impl_->bytes.clear();
}

uint32_t baseTypeSize(ztiBaseType type) {
  switch (type) {
    case ztiChar:
    case ztiInt8:
    case ztiUInt8:
    case ztiBool:
      return 1;
    case ztiInt16:
    case ztiUInt16:
    case ztiChar16:
      return 2;
    case ztiInt32:
    case ztiUInt32:
    case ztiFloat32:
    case ztiChar32:
      return 4;
    case ztiFloat64:
    case ztiInt64:
    case ztiUInt64:
      return 8;
    default:
      return 0;
  }
}

}  // namespace zk
