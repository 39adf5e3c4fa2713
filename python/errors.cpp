/*
 * Carries the module's failures from C++ to Python. The exception types gather what Python needs
 * while they are thrown, without touching Python objects; the translator later turns them into
 * instances of the package's classes.
 */
#include "errors.h"

#include "rejection.h"

namespace py = pybind11;

namespace zqrpy {

// The message is copied, not moved, into the base because position and display still read it.
// display uses the predicate member, which must therefore stay declared before it.
PredicateFailure::PredicateFailure(std::string message, std::string text)
    : std::runtime_error(message),
      predicate(std::move(text)),
      position(zqrtool::rejectedOffset(message)),
      display(zqrtool::renderRejection(message, predicate)) {
  while (!display.empty() && display.back() == '\n') display.pop_back();
}

DataFailure::DataFailure(std::string message, std::string where, size_t at)
    : std::runtime_error(std::move(message)), file(std::move(where)), line(at) {}

namespace {

// Tests presence, not value, so offset 0 reaches Python as 0 and not as None.
py::object optional(const std::optional<size_t>& value) {
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

// Raises the package's exception class name, made with args.
template <class... Args>
void raise(const char* name, Args&&... args) {
  py::object type = py::module_::import("zqr.errors").attr(name);
  py::object instance = type(std::forward<Args>(args)...);
  PyErr_SetObject(type.ptr(), instance.ptr());
}

}  // namespace

void registerErrors(py::module_&) {
  // An exception that matches none of the handlers leaves this function, and pybind11 offers it to
  // its other translators.
  py::register_exception_translator([](std::exception_ptr pending) {
    try {
      if (pending) std::rethrow_exception(pending);
    } catch (const PredicateFailure& e) {
      raise("PredicateError", e.what(), optional(e.position), e.predicate, e.display);
    } catch (const DataFailure& e) {
      raise("DataError", e.what(), e.file.empty() ? py::object(py::none()) : py::str(e.file),
            e.line == 0 ? py::object(py::none()) : py::int_(e.line));
    } catch (const Failure& e) {
      raise("Error", e.what());
    }
  });
}

}  // namespace zqrpy
