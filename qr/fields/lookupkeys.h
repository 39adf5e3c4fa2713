// Index lookup fields made from a predicate's indexable comparisons.
//
// The kernel qualifies every candidate a key selects again, so a key may
// select more objects than its predicate but never fewer: every field made
// here selects a superset of the objects its comparison accepts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/export.h"
#include "qr/kernel.h"

// The field of the class relatOp selects, made with the kernel's error
// reports silenced; null for a code outside 1 to 5.
zzLookupFieldBase* makeLookupField(int relatOp, uint32_t typeNumber, const char* path, void* value);
// Adds the fields prefix <= attribute < upper bound for a pattern
// (patternprefix.h).
void addPrefixRange(uint32_t typeNumber, const char* path, const char* pattern, zzLookupKey& key,
                    int& count);

// A field's value block: made with new[], released with releaseKeyValue.
char* newKeyValue(size_t size);
void releaseKeyValue(void* value);

// Releases the fields of a key this library filled, and their values; the key
// itself is left to the caller.
ZQR_EXPORT void zzqrDeleteKeyValues(zzLookupKey* key);
