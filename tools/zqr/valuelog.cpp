#include "valuelog.h"

#include <limits>
#include <stdexcept>

#include "hugepages.h"

namespace zqrtool {

ValueLog::ValueLog(const ShapeNode& rootShape) {
  places_.push_back(Place{&rootShape, 0, 0, false, "", {}, 0, 0});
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

uint32_t ValueLog::child(uint32_t parent, size_t index, const ShapeNode& shape, bool element) {
  if (index >= places_[parent].children.size()) places_[parent].children.resize(index + 1, none);
  uint32_t found = places_[parent].children[index];
  if (found != none) return found;
  if (places_.size() >= (uint32_t{1} << 29)) throw std::length_error("too many attribute places");
  const std::string& parentPath = places_[parent].path;
  std::string path = element              ? parentPath + "[" + std::to_string(index) + "]"
                     : parentPath.empty() ? shape.name()
                                          : parentPath + "." + shape.name();
  auto id = static_cast<uint32_t>(places_.size());
  places_.push_back(
      Place{&shape, parent, static_cast<uint32_t>(index), element, std::move(path), {}, 0, 0});
  places_[parent].children[index] = id;
  return id;
}

void ValueLog::reserveFor(size_t records) {
  if (recordEnds_.empty() || records <= recordEnds_.size()) return;
  double scale = static_cast<double>(records) / static_cast<double>(recordEnds_.size());
  entries_.reserve(static_cast<size_t>(static_cast<double>(entries_.size()) * scale * 1.05));
  preferHugePages(entries_.data(), entries_.capacity() * sizeof(Entry));
  texts_.reserve(static_cast<size_t>(static_cast<double>(texts_.size()) * scale * 1.05));
  preferHugePages(texts_.data(), texts_.capacity());
  recordEnds_.reserve(records);
}

void ValueLog::add(uint32_t place, Kind kind, uint64_t payload, uint32_t length) {
  entries_.push_back(Entry{place << 3 | static_cast<uint32_t>(kind), length, payload});
}

void ValueLog::addText(uint32_t place, std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("a text of the data is too long");
  add(place, Kind::text, texts_.size(), static_cast<uint32_t>(text.size()));
  texts_.append(text);
}

bool ValueLog::writeEntry(zk::Store& store, zpiHandle<zzObj> object, const zk::Slot& slot,
                          const Entry& entry) const {
  switch (static_cast<Kind>(entry.placeAndKind & 7)) {
    case Kind::signedNumber:
      return store.setInteger(object, slot, std::bit_cast<int64_t>(entry.payload));
    case Kind::unsignedNumber:
      return store.setUnsigned(object, slot, entry.payload);
    case Kind::floating:
      return store.setFloat(object, slot, std::bit_cast<double>(entry.payload));
    case Kind::boolean:
      return store.setInteger(object, slot, static_cast<int64_t>(entry.payload));
    case Kind::text:
      return store.setText(object, slot,
                           std::string_view(texts_).substr(entry.payload, entry.length));
  }
  return false;
}

bool ValueLog::write(zk::Store& store, uint32_t typeNumber, std::vector<zpiHandle<zzObj>>& objects,
                     size_t& failed) {
  // A place that holds no value in any record has no slot.
  std::vector<std::optional<zk::Slot>> slots(places_.size());
  for (size_t i = 1; i < places_.size(); ++i)
    if (places_[i].children.empty()) slots[i] = store.slot(typeNumber, places_[i].path);
  objects.reserve(objects.size() + recordEnds_.size());
  size_t entry = 0;
  for (size_t record = 0; record < recordEnds_.size(); ++record) {
    zpiHandle<zzObj> object = store.createObject(typeNumber);
    if (object.isEmpty()) {
      failed = record;
      return false;
    }
    objects.push_back(object);
    for (; entry < recordEnds_[record]; ++entry) {
      const Entry& value = entries_[entry];
      const std::optional<zk::Slot>& slot = slots[value.placeAndKind >> 3];
      if (!slot || !writeEntry(store, object, *slot, value)) {
        failed = record;
        return false;
      }
    }
  }
  return true;
}

}  // namespace zqrtool
