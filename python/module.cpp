// The native part of the Python package zqr.  Everything that reads or
// changes the store runs without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "errors.h"
#include "filter.h"

namespace py = pybind11;

PYBIND11_MODULE(_zqr, module) {
  module.doc() = "The native part of zqr; use the zqr package.";
  zqrpy::registerErrors(module);
  module.def(
      "filter_file",
      [](const std::string& file, const std::string& predicate, const std::string& schemaFile) {
        py::gil_scoped_release unlocked;
        return zqrpy::filterFile(file, predicate, schemaFile);
      },
      py::arg("file"), py::arg("predicate"), py::arg("schema_file") = "",
      "The numbers of the records of a JSON lines file that qualify, ascending.");
}
