// The values of the records as a loader read them, kept until the records'
// types are settled and the classes exist, then written into the store.
// Each record is parsed once: its values go to the log with the place they
// belong to (a Place: an attribute path with its array indexes), and a
// place is resolved to the store's slot once, not once per record.
//
// The log is a byte stream, each value as small as it can be written (most
// places and numbers take one byte, a text its length and its bytes), in
// blocks that the write frees as it passes them: a load holds the log and
// the store's objects at once, so the log's size is most of what a load
// costs beyond the store.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loaderror.h"
#include "shape.h"
#include "zkernel/store.h"

namespace zqrtool {

// One place of the records' attributes: a member of an object place, or an
// element of an array place.
struct Place {
  const ShapeNode* shape = nullptr;
  uint32_t parent = 0;
  uint32_t index = 0;  // the element's index in its parent array
  bool isElement = false;
  std::string path;                // as the store resolves it: a.b[2].c
  std::vector<uint32_t> children;  // by member index (objects) or element index (arrays)
  uint64_t visited = 0;            // the last record that gave this place a value, plus 1
};

class ValueLog {
 public:
  enum class Kind : uint8_t { signedNumber, unsignedNumber, floating, boolean, text };
  static constexpr uint32_t root = 0;
  static constexpr uint32_t none = UINT32_MAX;

  explicit ValueLog(const ShapeNode& rootShape);

  // The place of a member or element below parent, made on first sight.
  // Asked for every value of every record, so the place seen before is
  // found inline.
  uint32_t child(uint32_t parent, size_t index, const ShapeNode& shape, bool element) {
    const std::vector<uint32_t>& children = places_[parent].children;
    if (index < children.size() && children[index] != none) return children[index];
    return newChild(parent, index, shape, element);
  }
  Place& place(uint32_t id) { return places_[id]; }

  void beginRecord() { ++records_; }
  uint64_t recordStamp() const { return records_; }  // for Place::visited
  void addSigned(uint32_t place, int64_t value) {
    // Zigzag: small negative numbers stay short too.
    addNumber(place, Kind::signedNumber,
              (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
  }
  void addUnsigned(uint32_t place, uint64_t value) {
    addNumber(place, Kind::unsignedNumber, value);
  }
  void addFloating(uint32_t place, double value);
  void addBoolean(uint32_t place, bool value) { addNumber(place, Kind::boolean, value ? 1 : 0); }
  void addText(uint32_t place, std::string_view text);
  void endRecord();
  size_t recordCount() const { return recordCount_; }

  // Gives every place the path of the shape node that map gives for its own
  // (the shape that a reader on a share of the records settled, merged into
  // the one of all records, may name a member otherwise).
  void renamePlaces(const std::function<const ShapeNode*(const ShapeNode*)>& map);

  // Writes record after record into new objects of the class, freeing the
  // log behind it; false, with the record's index in failed, when the store
  // refuses one (the objects made so far are in objects all the same, when
  // a list is given: a new class's objects are known by their ordinals).
  // The log is empty afterwards either way.
  bool write(zk::Store& store, uint32_t typeNumber, std::vector<zpiHandle<zzObj>>* objects,
             size_t& failed);
  // The same into objects made before (Store::appendObjects), one per
  // record, from the one at ordinal first on.  Logs whose objects lie in
  // different chunks of the class may be written at once on several threads.
  bool writeMade(zk::Store& store, uint32_t typeNumber, uint64_t first, size_t& failed);
  // Whether every place that holds values names an attribute of the class:
  // what a log written before the records' shape is settled must hold.
  bool fitsClass(const zk::Store& store, uint32_t typeNumber) const;
  // A log written every few thousand records keeps a block that a write
  // frees for the records after it, rather than mapping a new one each time.
  void reuseBlocks() { reuseBlocks_ = true; }

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  static constexpr size_t maxVarint = 10;

  // Room for bytes more at the end of the last block.
  uint8_t* reserve(size_t bytes) {
    return static_cast<size_t>(limit_ - end_) >= bytes ? end_ : newBlock(bytes);
  }
  uint8_t* newBlock(size_t bytes);
  uint32_t newChild(uint32_t parent, size_t index, const ShapeNode& shape, bool element);
  void addNumber(uint32_t place, Kind kind, uint64_t value);
  bool writeInto(zk::Store& store, uint32_t typeNumber, zk::Store::Appender& appender,
                 std::vector<zpiHandle<zzObj>>* objects, size_t& failed);
  bool writeValue(zk::Store::Appender& objects, const zk::Slot& slot, Kind kind,
                  const uint8_t*& at) const;

  std::vector<Place> places_;
  std::vector<Block> blocks_;
  uint8_t* end_ = nullptr;    // where the next byte goes, in the last block
  uint8_t* limit_ = nullptr;  // the last block's end
  size_t recordCount_ = 0;
  uint64_t records_ = 0;
  bool reuseBlocks_ = false;
  std::unique_ptr<uint8_t[]> spare_;  // a freed block of blockBytes, when reuseBlocks_
};

}  // namespace zqrtool
