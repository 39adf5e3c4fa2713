// The values of the records as a loader read them, kept until the records'
// types are settled and the classes exist, then written into the store.
// Each record is parsed once: its values go to the log with the place they
// belong to (a Place: an attribute path with its array indexes), and a
// place is resolved to the store's slot once, not once per record.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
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
  uint32_t cursor = 0;             // the member index the next name is likely to have
  uint64_t visited = 0;            // the last record that gave this place a value, plus 1
};

class ValueLog {
 public:
  enum class Kind : uint8_t { signedNumber, unsignedNumber, floating, boolean, text };
  static constexpr uint32_t root = 0;
  static constexpr uint32_t none = UINT32_MAX;

  explicit ValueLog(const ShapeNode& rootShape);

  // The place of a member or element below parent, made on first sight.
  uint32_t child(uint32_t parent, size_t index, const ShapeNode& shape, bool element);
  Place& place(uint32_t id) { return places_[id]; }

  void beginRecord() { ++records_; }
  uint64_t recordStamp() const { return records_; }  // for Place::visited
  void addSigned(uint32_t place, int64_t value) { add(place, Kind::signedNumber, bits(value), 0); }
  void addUnsigned(uint32_t place, uint64_t value) { add(place, Kind::unsignedNumber, value, 0); }
  void addFloating(uint32_t place, double value) { add(place, Kind::floating, bits(value), 0); }
  void addBoolean(uint32_t place, bool value) { add(place, Kind::boolean, value ? 1 : 0, 0); }
  void addText(uint32_t place, std::string_view text);
  void endRecord() { recordEnds_.push_back(entries_.size()); }
  // Makes room for records in all, as many values per record as so far:
  // growing the log step by step would copy it again and again.
  void reserveFor(size_t records);
  size_t recordCount() const { return recordEnds_.size(); }

  // Gives every place the path of the shape node that map gives for its own
  // (the shape that a reader on a share of the records settled, merged into
  // the one of all records, may name a member otherwise).
  void renamePlaces(const std::function<const ShapeNode*(const ShapeNode*)>& map);

  // Writes record after record into new objects of the class; false, with
  // the record's index in failed, when the store refuses one (the objects
  // made so far are in objects all the same).
  bool write(zk::Store& store, uint32_t typeNumber, std::vector<zpiHandle<zzObj>>& objects,
             size_t& failed);

 private:
  struct Entry {
    uint32_t placeAndKind;  // place << 3 | kind
    uint32_t length;        // of a text
    uint64_t payload;       // the number's bits, or a text's offset in texts_
  };
  template <class T>
  static uint64_t bits(T value) {
    return std::bit_cast<uint64_t>(value);
  }
  void add(uint32_t place, Kind kind, uint64_t payload, uint32_t length);
  bool writeEntry(zk::Store& store, zpiHandle<zzObj> object, const zk::Slot& slot,
                  const Entry& entry) const;

  std::vector<Place> places_;
  std::vector<Entry> entries_;
  std::vector<size_t> recordEnds_;
  std::string texts_;
  uint64_t records_ = 0;
};

}  // namespace zqrtool
