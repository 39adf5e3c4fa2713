// The native part of the Python package zqr.  Everything that reads or
// changes the store runs without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "database.h"
#include "errors.h"
#include "filter.h"
#include "loading.h"

namespace py = pybind11;

namespace {

// Builds a Python object, so the GIL must be held.
py::object pythonValue(const std::optional<zqrtool::AttributeValue>& value) {
  using Kind = zqrtool::AttributeValue::Kind;
  if (!value) return py::none();
  // Signed and unsigned numbers are converted apart, so that a value above 2^63 - 1 does not turn
  // negative.
  switch (value->kind) {
    case Kind::signedNumber:
      return py::int_(value->signedValue);
    case Kind::unsignedNumber:
      return py::int_(value->unsignedValue);
    case Kind::floating:
      return py::float_(value->floatingValue);
    case Kind::boolean:
      return py::bool_(value->booleanValue);
    case Kind::text:
      break;
  }
  // Python strings are made from UTF-8, so text that is not valid UTF-8 makes the conversion fail.
  return py::str(value->text);
}

// Rows as dicts; the keys are made once and shared by every dict.
py::list pythonRows(const zqrpy::RecordRows& rows) {
  std::vector<py::str> keys(rows.keys.begin(), rows.keys.end());
  py::list out;
  for (const auto& row : rows.rows) {
    py::dict record;
    // Each row must be as wide as keys, which DatabaseHandle::records() ensures. A leaf asked for
    // twice ends up as one dict entry, since its key is the same.
    for (size_t i = 0; i < keys.size(); ++i) record[keys[i]] = pythonValue(row[i]);
    out.append(std::move(record));
  }
  return out;
}

py::dict pythonSchema(const std::vector<std::pair<std::string, std::string>>& schema) {
  // A dict keeps insertion order, so Python sees the attributes in the order of the schema.
  py::dict out;
  for (const auto& [path, type] : schema) out[py::str(path)] = py::str(type);
  return out;
}

// Runs function without the GIL and takes it back on return or when an exception unwinds, before
// the translator in errors.cpp needs it. function must not touch Python objects. The store lock is
// taken and released inside it, so no call waits for that lock while holding the GIL, nor for the
// GIL while holding that lock.
template <class Function>
auto unlocked(Function function) {
  py::gil_scoped_release released;
  return function();
}

void bindDatabase(py::module_& module) {
  using zqrpy::DatabaseHandle;
  using Paths = std::vector<std::string>;
  py::class_<DatabaseHandle>(module, "Database", "A database opened read-only.")
      .def(py::init([](const std::string& path) {
             // Constructing the handle attaches the database, which may wait for running scans, so
             // it is unlocked too.
             return unlocked([&] { return std::make_unique<DatabaseHandle>(path); });
           }),
           py::arg("path"))
      .def_property_readonly("path", &DatabaseHandle::path)
      .def("close", &DatabaseHandle::close)
      .def(
          "ids",
          [](DatabaseHandle& db, const std::string& predicate, const Paths& index,
             unsigned threads) {
            return unlocked([&] { return db.ids(predicate, index, threads); });
          },
          py::arg("predicate"), py::arg("index"), py::arg("threads"))
      .def(
          "count",
          [](DatabaseHandle& db, const std::string& predicate, const Paths& index,
             unsigned threads) {
            // Counting runs the full query and drops the record numbers, so it costs as much as
            // ids but builds no Python list.
            return unlocked([&] { return db.ids(predicate, index, threads).size(); });
          },
          py::arg("predicate"), py::arg("index"), py::arg("threads"))
      .def(
          "records",
          [](DatabaseHandle& db, const std::vector<uint32_t>& ids,
             const std::optional<Paths>& fields) {
            // Two phases: the values are gathered as C++ data without the GIL, then turned into
            // dicts with it. None and an empty list both mean every stored attribute.
            zqrpy::RecordRows rows =
                unlocked([&] { return db.records(ids, fields.value_or(Paths{})); });
            return pythonRows(rows);
          },
          py::arg("ids"), py::arg("fields"))
      .def(
          "explain",
          [](DatabaseHandle& db, const std::string& predicate) {
            return unlocked([&] { return db.explain(predicate); });
          },
          py::arg("predicate"))
      .def(
          "check",
          [](DatabaseHandle& db, const std::string& predicate) {
            unlocked([&] {
              // The outcome shows only in whether an exception is raised; Python gets None.
              db.check(predicate);
              return 0;
            });
          },
          py::arg("predicate"))
      .def("schema",
           [](DatabaseHandle& db) { return pythonSchema(unlocked([&] { return db.schema(); })); })
      .def("record_count",
           [](DatabaseHandle& db) { return unlocked([&] { return db.recordCount(); }); });
}

}  // namespace

// The name must match that of the built extension file, or Python's import does not find the init
// function.
PYBIND11_MODULE(_zqr, module) {
  module.doc() = "The native part of zqr; use the zqr package.";
  // The functions bound below throw C++ failures and rely on this translator to give them their
  // Python classes.
  zqrpy::registerErrors(module);
  bindDatabase(module);
  module.def(
      "filter_file",
      [](const std::string& file, const std::string& predicate, const std::string& schemaFile) {
        return unlocked([&] { return zqrpy::filterFile(file, predicate, schemaFile); });
      },
      py::arg("file"), py::arg("predicate"), py::arg("schema_file") = "",
      "The numbers of the records of a JSON lines file that qualify, ascending.");
  module.def(
      "load",
      [](const std::string& path, const std::vector<std::string>& files,
         const std::string& schemaFile, const std::vector<std::string>& indexes) {
        // Holds the store exclusively for the whole load, so queries from other threads wait, and
        // the next one has to attach its database again.
        return unlocked([&] { return zqrpy::loadDatabase(path, files, schemaFile, indexes); });
      },
      py::arg("path"), py::arg("files"), py::arg("schema_file"), py::arg("indexes"),
      "Creates or appends to a database in one transaction; the records added.");
  module.def(
      "infer_schema",
      [](const std::vector<std::string>& files, const std::string& schemaFile) {
        // The inner call returns plain strings; the dict is built once the GIL is held again.
        return pythonSchema(unlocked([&] { return zqrpy::inferSchema(files, schemaFile); }));
      },
      py::arg("files"), py::arg("schema_file") = "",
      "The schema the loader infers over all the files.");
}
