// A predicate parsed against a class on the calling thread, so that its
// rejection reaches this call and no other: the kernel's recorded reports are
// shared by all of the process's threads, while a session's error handler is
// the thread's own.
#pragma once

#include <cstdint>
#include <string>

namespace zqrpy {

// Throws PredicateFailure with the plug-in's message when the predicate does
// not parse against the class.
void checkPredicate(uint32_t typeNumber, const std::string& predicate);

}  // namespace zqrpy
