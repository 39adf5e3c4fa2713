// A walk over the pages of an LMDB file that a read will reach, made with
// pread before LMDB follows them through its map.  LMDB trusts its file: a
// page number past the end of the file faults when read through the map, and
// a page that is not what its parent says trips an assertion that ends the
// process.  The walk checks what LMDB relies on and names what it found.
#pragma once

#include <cstdint>
#include <string>

namespace zk {

// Checks, before LMDB opens the file, the one number LMDB divides by: the
// page size its first meta page gives.  A file that is not LMDB's passes,
// for LMDB to refuse.
bool checkLmdbHeader(const std::string& path, std::string& why);

// Checks the snapshot whose transaction id is `txnid`: its meta page, the
// free-page tree, the main tree and every named tree the main tree records,
// down to the first page of each overflow run.  The pages' contents beyond
// that (the values) are the caller's to check.  False with `why` set when
// the file is damaged.
bool checkLmdbFile(int fd, uint64_t fileBytes, uint64_t txnid, std::string& why);

}  // namespace zk
