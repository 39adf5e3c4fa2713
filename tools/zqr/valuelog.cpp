/*
 * Buffers the values of records as a compact byte stream in large blocks, then replays them into a
 * store as objects of one class. Places form a tree of attribute paths. A value goes in under its
 * place's number, and endRecord closes the record. write and writeMade share writeInto, which
 * looks up the slots once and then decodes the stream in the order it was added. Writing uses up
 * the blocks but leaves the places, so their numbers stay valid for further records.
 */
#include "valuelog.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "hugepages.h"

namespace zqrtool {
namespace {

// Large enough that a block's start costs nothing per value, small enough
// that the blocks already written give their memory back to the store soon.
constexpr size_t blockBytes = size_t{1} << 20;

// A value's header: its place and kind, plus one so that a zero byte can end a record.
constexpr uint64_t recordEnd = 0;

// Seven bits a byte, lowest first, the high bit meaning that more follow: 300 becomes 0xAC 0x02.
// Returns the position after the last byte.
uint8_t* putVarint(uint8_t* at, uint64_t value) {
  while (value >= 0x80) {
    *at++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<uint8_t>(value);
  return at;
}

uint64_t getVarint(const uint8_t*& at) {
  uint64_t value = *at & 0x7f;
  // The condition tests the current byte and steps past it, so the body reads the following one
  // and at ends up just after the number.
  for (unsigned shift = 7; *at++ & 0x80; shift += 7) value |= uint64_t{*at & 0x7fU} << shift;
  return value;
}

// The kind takes the low three bits, so it must stay below 8. Place 2 with kind 3 gives 19 + 1 =
// 20; writeInto subtracts the one and splits 19 into 2 and 3 again.
uint64_t headerOf(uint32_t place, ValueLog::Kind kind) {
  return (uint64_t{place} << 3 | static_cast<uint64_t>(kind)) + 1;
}

}  // namespace

ValueLog::ValueLog(const ShapeNode& rootShape) {
  // Place 0 is the root. Its empty path makes its children's paths bare names, without a leading
  // dot.
  places_.push_back(Place{&rootShape, 0, 0, false, "", {}, 0});
}

void ValueLog::renamePlaces(const std::function<const ShapeNode*(const ShapeNode*)>& map) {
  // A place comes after its parent, so parents are renamed first.
  for (size_t i = 1; i < places_.size(); ++i) {
    Place& place = places_[i];
    place.shape = map(place.shape);
    const std::string& parentPath = places_[place.parent].path;
    place.path = place.isElement      ? parentPath + "[" + std::to_string(place.index) + "]"
                 : parentPath.empty() ? place.shape->name()
                                      : parentPath + "." + place.shape->name();
  }
}

// Paths grow from the parent's: "tags" gives "tags[2]" for an element and "address" gives
// "address.city" for an attribute. Gaps that the resize leaves among the children hold none.
uint32_t ValueLog::newChild(uint32_t parent, size_t index, const ShapeNode& shape, bool element) {
  if (index >= places_[parent].children.size()) places_[parent].children.resize(index + 1, none);
  if (places_.size() >= (uint32_t{1} << 29)) throw std::length_error("too many attribute places");
  const std::string& parentPath = places_[parent].path;
  std::string path = element              ? parentPath + "[" + std::to_string(index) + "]"
                     : parentPath.empty() ? shape.name()
                                          : parentPath + "." + shape.name();
  auto id = static_cast<uint32_t>(places_.size());
  places_.push_back(
      Place{&shape, parent, static_cast<uint32_t>(index), element, std::move(path), {}, 0});
  // The parent is looked up by number again, since push_back may have moved the places.
  places_[parent].children[index] = id;
  return id;
}

// Closes the current block by recording how much of it is used, then opens one with room for at
// least the given bytes.
uint8_t* ValueLog::newBlock(size_t bytes) {
  if (!blocks_.empty())
    blocks_.back().size = static_cast<size_t>(end_ - blocks_.back().bytes.get());
  // A value never spans two blocks; a text longer than a block has one of its own.
  size_t size = std::max(blockBytes, bytes);
  // The spare block serves ordinary sizes only; a longer text needs an allocation of its own.
  if (size == blockBytes && spare_ != nullptr) {
    blocks_.push_back(Block{std::move(spare_), 0});
  } else {
    blocks_.push_back(Block{std::unique_ptr<uint8_t[]>(new uint8_t[size]), 0});
    preferHugePages(blocks_.back().bytes.get(), size);
  }
  end_ = blocks_.back().bytes.get();
  limit_ = end_ + size;
  return end_;
}

// Reserves for the longest encoding, but end_ advances only by what was written. A signed number
// must arrive zigzag encoded, since writeValue undoes that.
void ValueLog::addNumber(uint32_t place, Kind kind, uint64_t value) {
  uint8_t* at = reserve(2 * maxVarint);
  end_ = putVarint(putVarint(at, headerOf(place, kind)), value);
}

void ValueLog::addFloating(uint32_t place, double value) {
  uint8_t* at = putVarint(reserve(maxVarint + sizeof value), headerOf(place, Kind::floating));
  std::memcpy(at, &value, sizeof value);
  end_ = at + sizeof value;
}

// The length goes before the bytes, so the text needs no terminator and may be empty.
void ValueLog::addText(uint32_t place, std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("a text of the data is too long");
  uint8_t* at = reserve(2 * maxVarint + text.size());
  at = putVarint(putVarint(at, headerOf(place, Kind::text)), text.size());
  std::memcpy(at, text.data(), text.size());
  end_ = at + text.size();
}

void ValueLog::endRecord() {
  *reserve(1) = recordEnd;
  ++end_;
  ++recordCount_;
}

// Decodes one value and leaves at on the next header. False means that the store refused the value
// or the kind is unknown.
bool ValueLog::writeValue(zk::Store::Appender& objects, const zk::Slot& slot, Kind kind,
                          const uint8_t*& at) const {
  switch (kind) {
    case Kind::signedNumber: {
      // Zigzag keeps small negative numbers short: 0, 1, 2, 3 stand for 0, -1, 1, -2. For 3, 1 ^
      // -1 gives -2.
      uint64_t zigzag = getVarint(at);
      return objects.setInteger(
          slot, static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
    }
    case Kind::unsignedNumber:
      return objects.setUnsigned(slot, getVarint(at));
    case Kind::floating: {
      double value = 0;
      std::memcpy(&value, at, sizeof value);
      at += sizeof value;
      return objects.setFloat(slot, value);
    }
    case Kind::boolean:
      return objects.setInteger(slot, static_cast<int64_t>(getVarint(at)));
    case Kind::text: {
      size_t length = getVarint(at);
      const char* text = reinterpret_cast<const char*>(at);
      at += length;
      return objects.setText(slot, std::string_view(text, length));
    }
  }
  return false;
}

bool ValueLog::write(zk::Store& store, uint32_t typeNumber, std::vector<zpiHandle<zzObj>>* objects,
                     size_t& failed) {
  zk::Store::Appender appender(store, typeNumber);
  appender.expect(recordCount_);
  return writeInto(store, typeNumber, appender, objects, failed);
}

bool ValueLog::writeMade(zk::Store& store, uint32_t typeNumber, uint64_t first, size_t& failed) {
  zk::Store::Appender appender(store, typeNumber, first);
  return writeInto(store, typeNumber, appender, nullptr, failed);
}

// On failure, failed is the record's position in this log, counted from 0. Objects appended until
// then are not taken back here, and the records not yet written are dropped with the blocks.
bool ValueLog::writeInto(zk::Store& store, uint32_t typeNumber, zk::Store::Appender& appender,
                         std::vector<zpiHandle<zzObj>>* objects, size_t& failed) {
  if (!blocks_.empty())
    blocks_.back().size = static_cast<size_t>(end_ - blocks_.back().bytes.get());
  std::vector<Block> blocks = std::move(blocks_);
  blocks_.clear();
  end_ = limit_ = nullptr;
  // A place that holds no value in any record has no slot.
  std::vector<std::optional<zk::Slot>> slots(places_.size());
  // Only leaves get a slot, so a value logged at the root or at a place with children makes the
  // write fail.
  for (size_t i = 1; i < places_.size(); ++i)
    if (places_[i].children.empty()) slots[i] = store.slot(typeNumber, places_[i].path);
  if (objects != nullptr) objects->reserve(objects->size() + recordCount_);
  size_t record = 0;
  // Declared outside the block loop because a record may begin in one block and end in the next.
  zpiHandle<zzObj> object;
  for (Block& block : blocks) {
    const uint8_t* at = block.bytes.get();
    const uint8_t* end = at + block.size;
    while (at < end) {
      // A record without values is an object all the same.
      if (object.isEmpty()) {
        object = appender.append();
        if (object.isEmpty()) {
          failed = record;
          return false;
        }
        if (objects != nullptr) objects->push_back(object);
      }
      uint64_t header = getVarint(at);
      if (header == recordEnd) {
        object = zpiHandle<zzObj>();
        ++record;
        continue;
      }
      const std::optional<zk::Slot>& slot = slots[(header - 1) >> 3];
      if (!slot || !writeValue(appender, *slot, static_cast<Kind>((header - 1) & 7), at)) {
        failed = record;
        return false;
      }
    }
    // Every block holds at least blockBytes; one that holds no more is kept.
    if (reuseBlocks_ && spare_ == nullptr && block.size <= blockBytes)
      spare_ = std::move(block.bytes);
    block.bytes.reset();
  }
  return true;
}

// Stricter than writing: a leaf without a slot fails here even if no record holds a value for it.
bool ValueLog::fitsClass(const zk::Store& store, uint32_t typeNumber) const {
  for (size_t i = 1; i < places_.size(); ++i)
    if (places_[i].children.empty() && !store.slot(typeNumber, places_[i].path)) return false;
  return true;
}

}  // namespace zqrtool
