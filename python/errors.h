// The failures the module reports to Python, thrown as C++ exceptions inside
// the module and raised as zqr.PredicateError, zqr.DataError or zqr.Error.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace zqrpy {

// A predicate the library rejected: its message, the byte offset it names
// and the predicate, from which Python shows the caret display.
struct PredicateFailure : std::runtime_error {
  PredicateFailure(std::string message, std::string predicate);
  std::string predicate;
  std::optional<size_t> position;
  std::string display;
};

// Data that cannot be loaded; the message names file and line.
struct DataFailure : std::runtime_error {
  DataFailure(std::string message, std::string file, size_t line);
  std::string file;
  size_t line;  // 0 when the problem concerns the file as a whole
};

// Anything else the module refuses (a closed database, a bad argument).
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Makes the three raise the package's own exception classes (zqr.errors).
void registerErrors(pybind11::module_& module);

}  // namespace zqrpy
