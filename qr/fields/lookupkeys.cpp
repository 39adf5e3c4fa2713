// Placeholder until the lookup-key work lands: adds no fields.
#include "qr/fields/lookupkeys.h"

#include "qr/tree/truth.h"

void zqrTruthValue::addLookupFields(uint32_t, zzLookupKey&, int&) {}
void zqrRelationalValue::addLookupFields(uint32_t, zzLookupKey&, int&) {}
