// Why a write into a database file failed, in words a user acts on.
#pragma once

#include <string>

namespace zk {

// code is LMDB's answer (an errno value or an MDB_ code); fd is the database
// file, asked how large it is and how much room its disk has.
std::string describeWriteFailure(int code, int fd);

}  // namespace zk
