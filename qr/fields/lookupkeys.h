// Index lookup fields made from a predicate's indexable comparisons.
#pragma once

#include <cstdint>

#include "qr/export.h"
#include "qr/kernel.h"

// The field of the class relatOp selects, made with the kernel's error
// reports silenced; null for a code outside 1 to 5.
zzLookupFieldBase* makeLookupField(int relatOp, uint32_t typeNumber, const char* path, void* value);
// Cuts a pattern, in place, to the literal prefix every text it matches
// begins with; true when a non-empty prefix remains... or the whole pattern.
bool extractLiteralPrefix(char* text);
// Adds the fields prefix <= attribute < upper bound for a pattern.
void addPrefixRange(uint32_t typeNumber, const char* path, const char* pattern, zzLookupKey& key,
                    int& count);

// Releases the fields of a key this library filled, and their values; the key
// itself is left to the caller.
extern "C++" ZQR_EXPORT void zzqrDeleteKeyValues(zzLookupKey* key);
