// The class registry and the layout of a class's objects: every leaf value
// (through embedded objects and fixed arrays) becomes one column.
#include <algorithm>
#include <limits>
#include <mutex>

#include "storeimpl.h"

namespace zk {
namespace {

// The columns of one attribute, added to the class's columns.
bool layOutMember(const Store::Impl& impl, uint32_t ownType, const Attribute& decl,
                  ClassLayout& cls, Member& member) {
  std::vector<Column> element;
  if (decl.type == ztiEmbedded) {
    const ClassLayout* target = impl.layout(decl.targetType);
    // The target's finished columns are copied, so it must be defined first; this also keeps a
    // class from containing itself, directly or through others.
    if (target == nullptr || decl.targetType == ownType || decl.stringLength != 0) return false;
    element = target->columns;
  } else if (decl.type == ztiReference) {
    // The target may be defined later (or be this class): only paths need it.
    if (decl.targetType == 0 || decl.stringLength != 0) return false;
    element.push_back(Column{0, 8, CellKind::reference, ztiReference, 0});
  } else {
    uint32_t size = baseTypeSize(decl.type);
    if (size == 0) return false;
    // A text takes one cell of textCellWidth whatever its declared length, which stays in
    // member.decl; the column keeps the size of one character instead.
    if (decl.stringLength > 0) {
      if (!isIntegerType(decl.type)) return false;
      element.push_back(Column{0, textCellWidth, CellKind::text, decl.type, size});
    } else {
      element.push_back(Column{0, size, CellKind::scalar, decl.type, 0});
    }
  }
  // Lengths 0 and 1 both lay out a single element.
  uint64_t count = std::max<uint32_t>(decl.arrayLength, 1);
  uint64_t elementWidth = 0;
  for (const Column& column : element) elementWidth += column.width;
  // All limits are checked before cls changes. Inherited columns count towards the store's limit
  // again for each derived class, since cls.columns starts with the base's.
  if (cls.rowWidth + count * elementWidth > kMaxRowBytes ||
      cls.columns.size() + count * element.size() > kMaxRowBytes ||
      impl.columnCount + cls.columns.size() + count * element.size() > kMaxStoreColumns)
    return false;
  member.decl = decl;
  member.firstColumn = static_cast<uint32_t>(cls.columns.size());
  member.elementColumns = static_cast<uint32_t>(element.size());
  for (uint64_t i = 0; i < count; ++i)
    for (Column column : element) {
      // The prefix copied from an embedded class is relative to that class, so it is replaced by
      // the row width so far. With 8 bytes already laid out, an array of two elements with columns
      // of 4 and 8 bytes gets prefixes 8, 12, 20 and 24, and the row becomes 32 bytes wide.
      column.prefix = cls.rowWidth;
      cls.rowWidth += column.width;
      cls.columns.push_back(column);
    }
  return true;
}

// Rows per full chunk: the most that keep the chunk's fixed part near the
// target size, a power of two.
unsigned chunkShiftFor(uint32_t rowWidth) {
  unsigned shift = kChunkRowsShift;
  // Halves the rows until the fixed part fits the target or the minimum is reached, so very wide
  // rows may still exceed the target. A class without columns has width 0 and keeps the largest
  // chunk.
  while ((uint64_t{1} << shift) > kMinChunkRows &&
         (uint64_t{rowWidth} << shift) > kChunkTargetBytes)
    --shift;
  return shift;
}

}  // namespace

// Bool and the character types count as integers here; embedded and reference have size 0 and do
// not.
bool isIntegerType(ztiBaseType type) {
  return baseTypeSize(type) != 0 && type != ztiFloat32 && type != ztiFloat64;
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

// Checks each part between "::" as an identifier. "a::b" passes as "a" then "b"; "a::" fails
// because an empty part is left, and "a:::b" because its second part is ":b".
bool isClassName(std::string_view name) {
  for (;;) {
    size_t colons = name.find("::");
    if (!isIdentifier(name.substr(0, colons))) return false;
    if (colons == std::string_view::npos) return true;
    name.remove_prefix(colons + 2);
  }
}

ClassTable::ClassTable() = default;
ClassTable::~ClassTable() { clear(); }

// The high bits of the type number choose the block, the low bits the entry. defineClass calls
// this with the registry locked for writing, so the relaxed load cannot miss another writer's
// block. The release stores let a reader that loads with acquire, without the lock, see a block or
// layout only once it is fully built.
void ClassTable::put(uint32_t typeNumber, ClassLayout* layout) {
  std::atomic<Block*>& slot = blocks_[typeNumber >> blockShift];
  Block* block = slot.load(std::memory_order_relaxed);
  if (block == nullptr) {
    block = new Block;
    slot.store(block, std::memory_order_release);
  }
  block->entries[typeNumber & (blockSize - 1)].store(layout, std::memory_order_release);
}

void ClassTable::clear() {
  // Frees the blocks only; the layouts belong to the registry's classes. The exchange leaves null
  // behind, so clearing twice does no harm.
  for (std::atomic<Block*>& slot : blocks_) delete slot.exchange(nullptr);
}

// Builds the layout aside and registers it only when every attribute has been accepted, so a
// refused definition returns 0 and leaves no trace. Type numbers are the position in classes plus
// one, which keeps 0 free to mean failure or no base.
uint32_t Store::defineClass(const std::string& name, const std::vector<Attribute>& attributes,
                            uint32_t baseTypeNumber) {
  std::unique_lock lock(impl_->registryMutex);
  if (!isClassName(name) || impl_->classByName.count(name) != 0) return 0;
  if (impl_->classes.size() >= kMaxClasses) return 0;
  auto cls = std::make_unique<ClassLayout>();
  cls->name = name;
  cls->typeNumber = static_cast<uint32_t>(impl_->classes.size() + 1);
  if (baseTypeNumber != 0) {
    cls->base = impl_->layout(baseTypeNumber);
    // The column limit is checked here as well as in layOutMember, which is not called for a
    // derived class that adds no attributes.
    if (cls->base == nullptr || impl_->columnCount + cls->base->columns.size() > kMaxStoreColumns)
      return 0;
    // The base's columns come first with their prefixes unchanged, so a column index or offset of
    // the base also holds in the derived class. Its members are not copied: memberByName refuses
    // duplicates only among the class's own attributes.
    cls->columns = cls->base->columns;
    cls->rowWidth = cls->base->rowWidth;
  }
  cls->members.reserve(attributes.size());
  cls->memberByName.reserve(attributes.size());
  for (const Attribute& decl : attributes) {
    if (!isIdentifier(decl.name)) return 0;
    Member member;
    if (!layOutMember(*impl_, cls->typeNumber, decl, *cls, member)) return 0;
    cls->members.push_back(std::move(member));
    // The key views the member's own name, which stays where it is: members
    // was reserved for all of them.
    if (!cls->memberByName
             .emplace(cls->members.back().decl.name, static_cast<uint32_t>(cls->members.size() - 1))
             .second)
      return 0;
  }
  cls->widths.reserve(cls->columns.size());
  for (const Column& column : cls->columns) cls->widths.push_back(column.width);
  cls->chunkShift = chunkShiftFor(cls->rowWidth);
  uint32_t typeNumber = cls->typeNumber;
  // Room first, so that a failed allocation leaves the registry as it was.
  impl_->classes.reserve(impl_->classes.size() + 1);
  impl_->classByName.emplace(name, typeNumber);
  // The table gets the raw pointer before cls is moved from; the move into classes leaves the
  // layout at the same address.
  impl_->table.put(typeNumber, cls.get());
  impl_->columnCount += cls->columns.size();
  impl_->classes.push_back(std::move(cls));
  return typeNumber;
}

bool Store::hasClass(uint32_t typeNumber) const {
  return impl_->lockedLayout(typeNumber) != nullptr;
}

// Returns a copy, made under the lock; an unknown type number gives an empty name.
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

// Size in bytes of one scalar value. Embedded, reference and unknown types give 0, which
// layOutMember takes as a refusal after handling the first two itself.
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

}  // namespace zk
