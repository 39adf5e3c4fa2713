// The one rule by which any member or column name of the data becomes an
// attribute name that predicates can use:
//
//   1. A name of letters, digits and "_" that does not start with a digit and
//      is no keyword of the language (and, or, not, AND, OR, NOT) stays.
//   2. Otherwise every other character (a whole UTF-8 sequence counting as
//      one) becomes "_", and a "_" goes in front when the result is empty,
//      starts with a digit or is a keyword: "first name" -> first_name,
//      "unit-price" -> unit_price, "2nd" -> _2nd, "and" -> _and.
//   3. Names are taken in the order the data first shows them, per object; a
//      result that an earlier name of the same object took gets "_2", "_3",
//      ... (the first free one) appended.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zqrtool {

// Whether a name can be an attribute of the store and of a predicate as it is.
bool isAttributeName(std::string_view name);

// The attribute name for a name of the data; taken says whether an earlier
// name of the same object holds a candidate already.
std::string attributeNameFor(std::string_view name,
                             const std::function<bool(const std::string&)>& taken);

// A predicate names an attribute path as one token, which the language cuts
// after this many characters: a longer path loads but cannot be queried.
inline constexpr size_t longestNameablePath = 1022;

}  // namespace zqrtool
