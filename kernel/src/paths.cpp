// Path resolution: a path read once against the class layouts, into the
// column of its leaf and the references it follows.
#include <limits>
#include <mutex>

#include "storeimpl.h"

namespace zk {
namespace {

// Finds a member by plain name (nearest declaration) in a class or its bases.
const Member* findMember(const ClassLayout* cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->base)
    if (const Member* member = cls->ownMember(name)) return member;
  return nullptr;
}

// Walks up from cls itself, so a qualifier may name the class or a base at any depth above it. The
// member search then starts at the class found here and goes on upwards, which is how a qualified
// name reaches a declaration that a nearer class hides.
const ClassLayout* findQualifier(const ClassLayout* cls, std::string_view qualifier) {
  for (; cls != nullptr; cls = cls->base)
    if (cls->name == qualifier) return cls;
  return nullptr;
}

// Reads one path and follows it through the layouts.
class PathResolver {
 public:
  // With describe, the result says what dump() prints; without it, no text
  // is built: resolving a path is part of every parse, describing it only
  // of a dump.
  // Resolves into result, which the caller has made: a path is resolved once
  // per attribute of every parse, and each copy or move of the result would
  // cost its lease's two atomic operations.
  PathResolver(const Store::Impl& impl, std::string_view path, bool describe, ResolvedPath& result)
      : impl_(impl), rest_(path), describe_(describe), result_(result) {
    // The text is copied before any step can fail, since fail() hands it on to the failed result.
    // rest_ goes on viewing the caller's characters, not this copy, so the names cut from it
    // outlive that move.
    result_.text = std::string(path);
  }

  // Each turn of the loop takes one segment and the separator after it. An embedded object narrows
  // cls_ within the same row, a followed reference starts again in the target's row, and a segment
  // that ends the path becomes the leaf. Every failure leaves through fail().
  void run(uint32_t typeNumber) {
    requestedType_ = typeNumber;
    cls_ = holder_ = impl_.layout(typeNumber);
    if (cls_ == nullptr) return fail("unknown type number " + std::to_string(typeNumber));
    result_.typeNumber = typeNumber;
    result_.cls = cls_;
    note([&] { return "path \"" + result_.text + "\" in class " + classText(cls_); });
    for (;;) {
      std::string_view qualifier, name;
      uint32_t index = 0;
      bool indexed = false;
      if (!readSegment(qualifier, name, index, indexed)) return fail("malformed path");
      const ClassLayout* scope = cls_;
      // A qualifier is looked up from the class reached so far, not from the one the path began
      // in, so it can stand before any segment.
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
      // Indexes count from 0: with an array length of 4, 3 is the last one accepted. The check
      // comes before the column sum, which would otherwise land in a neighbouring member's
      // columns.
      if (indexed && index >= member->decl.arrayLength)
        return fail("index " + std::to_string(index) + " out of bounds for " + std::string(name) +
                    "[" + std::to_string(member->decl.arrayLength) + "]");
      // Adds to the columns of the embedded objects already entered. With column_ at 5, a member
      // whose firstColumn is 3 and whose elements take 2 columns each puts index 4 at 5 + 3 + 4 *
      // 2 = 16.
      column_ += member->firstColumn + index * member->elementColumns;
      // Only descriptions and failures name the step: no text for a path that resolves.
      const auto step = [&] {
        return std::string(name) + (indexed ? "[" + std::to_string(index) + "]" : "");
      };
      // The separator is read before the member's type is looked at, because a reference is a hop
      // when an arrow follows and a leaf when the path ends there.
      Separator separator;
      if (!readSeparator(separator)) return fail("malformed path");
      if (member->decl.type == ztiEmbedded) {
        if (separator != Separator::dot)
          return fail(step() + " is an embedded object, not a value");
        // Only cls_ moves: the embedded object's values lie in the holder's own columns, so
        // holder_ stays and column_ is the base that the next segment adds to.
        cls_ = impl_.layout(member->decl.targetType);
        note([&] {
          return "step " + step() + ": embedded " + classText(cls_) + " from column " +
                 std::to_string(column_);
        });
        continue;
      }
      if (member->decl.type == ztiReference && separator == Separator::arrow) {
        const ClassLayout* target = impl_.layout(member->decl.targetType);
        if (target == nullptr) return fail(step() + " refers to an unknown class");
        // The hop is recorded while column_ and holder_ still describe the row that holds the
        // reference; the lines after it switch both to the target.
        result_.hops.push_back(
            PathHop{column_, holder_->columns[column_].prefix, target->typeNumber, target});
        result_.crossesReference = true;
        note([&] {
          return "step " + step() + ": reference in column " + std::to_string(column_) +
                 ", followed to " + classText(target);
        });
        cls_ = holder_ = target;
        column_ = 0;
        continue;
      }
      // The embedded and followed cases have gone round the loop by now, so a dot or an arrow left
      // here does not fit the member's type. Past these two checks the path has ended.
      if (separator == Separator::dot) return fail(step() + " is not an embedded object");
      if (separator == Separator::arrow) return fail(step() + " is not a reference");
      return leaf(*member, step);
    }
  }

 private:
  enum class Separator { end, dot, arrow };

  static std::string classText(const ClassLayout* cls) {
    return cls->name + " (type " + std::to_string(cls->typeNumber) + ")";
  }

  // Takes a callable, not a string, so that the text is put together only when a description was
  // asked for.
  template <class Text>
  void note(Text text) {
    if (describe_) result_.description += "          " + text() + "\n";
  }

  // A failed path keeps only its text and the class asked for, so that a dump can say why again.
  void fail(const std::string& reason) {
    // Starting from a new result drops the hops, the class and the step notes gathered before the
    // failure. The type number comes from requestedType_, as cls_ may be null or already another
    // class.
    ResolvedPath failed;
    failed.text = std::move(result_.text);
    failed.typeNumber = requestedType_;
    if (describe_)
      failed.description =
          "          path \"" + failed.text + "\" does not resolve: " + reason + "\n";
    result_ = std::move(failed);
  }

  // Fills the result from two sources: the holder's column says how the value is stored, the
  // member's declaration says what it is.
  template <class Step>
  void leaf(const Member& member, const Step& step) {
    const Column& column = holder_->columns[column_];
    result_.ok = true;
    result_.column = column_;
    result_.prefix = column.prefix;
    result_.width = column.width;
    result_.kind = column.kind;
    uint32_t unit = baseTypeSize(member.decl.type);
    uint64_t size = member.decl.type == ztiReference ? 8
                    : member.decl.stringLength > 0   ? uint64_t{unit} * member.decl.stringLength
                                                     : unit;
    // The product is made in 64 bits and capped, so a huge declared length cannot wrap to a small
    // size: units of 2 bytes with length 10 give 20, while a length of 4294967295 gives
    // UINT32_MAX.
    result_.size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    // This is the class whose row holds the leaf; after a followed reference it can differ from
    // typeNumber, the class the path started in.
    result_.holderTypeNumber = holder_->typeNumber;
    result_.baseType = member.decl.type;
    result_.stringLength = member.decl.stringLength;
    result_.stringFlag = member.decl.stringLength > 0;
    if (member.decl.type == ztiReference) result_.targetType = member.decl.targetType;
    note([&] {
      std::string kind = std::to_string(member.decl.type) + " (" + typeName(member.decl.type) + ")";
      if (!result_.stringFlag) {
        kind +=
            ", column " + std::to_string(column_) + ", " + std::to_string(result_.size) + " bytes";
      } else if (member.decl.stringLength == anyTextLength) {
        kind += ", text, column " + std::to_string(column_);
      } else {
        kind += ", text of at most " + std::to_string(result_.stringLength) + ", column " +
                std::to_string(column_);
      }
      return "leaf " + step() + ": base type " + kind;
    });
  }

  // [Qualifier::]name[index]
  bool readSegment(std::string_view& qualifier, std::string_view& name, uint32_t& index,
                   bool& indexed) {
    // A colon does not end the word, so a qualifier stays with its name. "Base::item[3].x" gives
    // the word "Base::item", split into "Base" and "item", then index 3, and leaves ".x" for
    // readSeparator().
    size_t end = 0;
    while (end < rest_.size() && rest_[end] != '.' && rest_[end] != '-' && rest_[end] != '[') ++end;
    std::string_view word = rest_.substr(0, end);
    // Splits at the last "::", so whatever stands before it, further "::" included, is for
    // isClassName() to judge.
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
    // An index needs its closing bracket and at least one digit; "[]" has close == 1.
    if (close == std::string_view::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i)
      if (rest_[i] < '0' || rest_[i] > '9') return false;
    uint64_t value = 0;
    for (size_t i = 1; i < close; ++i) {
      value = value * 10 + static_cast<uint64_t>(rest_[i] - '0');
      // Checked after each digit, so value is below 2^32 before the next multiplication and the
      // 64-bit sum cannot wrap however many digits follow. 4294967295 passes, 4294967296 is
      // malformed.
      if (value > std::numeric_limits<uint32_t>::max()) return false;
    }
    index = static_cast<uint32_t>(value);
    indexed = true;
    rest_.remove_prefix(close + 1);
    return true;
  }

  // Also refuses what readSegment() stopped at without judging it, such as a "-" that no ">"
  // follows.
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
    // A separator must have something after it: "a." and "a->" are malformed, while "a" alone ends
    // the path.
    return separator == Separator::end || !rest_.empty();
  }

  const Store::Impl& impl_;
  // A view into the caller's path, shortened from the front as segments are read; the caller's
  // text must live until run() returns.
  std::string_view rest_;
  const bool describe_;
  uint32_t requestedType_ = 0;
  const ClassLayout* cls_ = nullptr;     // whose members the next segment names
  const ClassLayout* holder_ = nullptr;  // whose columns column_ counts
  uint32_t column_ = 0;
  ResolvedPath& result_;
};

}  // namespace

// result must come in newly made: hops are appended to it and flags are only ever set, so what an
// earlier path left would mix with this one.
void resolvePathInto(ResolvedPath& result, uint32_t typeNumber, std::string_view path,
                     bool describe) {
  Store::instance();  // the registry exists before the first class is asked for
  // Held for the whole run, since the resolver follows raw layout pointers. Being shared, it lets
  // paths resolve side by side, while reset(), which takes the mutex exclusively, has to wait.
  std::shared_lock lock(theStore->registryMutex);
  PathResolver(*theStore, path, describe, result).run(typeNumber);
}

ResolvedPath resolvePath(uint32_t typeNumber, std::string_view path, bool describe) {
  ResolvedPath result;
  resolvePathInto(result, typeNumber, path, describe);
  return result;
}

// A slot names a column in the class's own row, so a path that follows a reference has none. One
// that merely ends on a reference does, and isReference is then set.
std::optional<Slot> Store::slot(uint32_t typeNumber, std::string_view path) const {
  ResolvedPath resolved = resolvePath(typeNumber, path);
  if (!resolved.ok || resolved.crossesReference) return std::nullopt;
  Slot slot;
  slot.typeNumber = typeNumber;
  slot.column = resolved.column;
  slot.prefix = resolved.prefix;
  slot.width = resolved.width;
  slot.size = resolved.size;
  slot.type = resolved.baseType;
  slot.stringLength = resolved.stringLength;
  slot.isReference = resolved.baseType == ztiReference;
  slot.targetType = resolved.targetType;
  return slot;
}

}  // namespace zk
