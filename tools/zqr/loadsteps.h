// The steps that every loader takes alike: the inputs laid one after another
// into the data set's text, and the record class defined from the settled
// shape, with what the user should hear about it.
#pragma once

#include <vector>

#include "dataset.h"
#include "input.h"
#include "loaderror.h"
#include "shape.h"
#include "zkernel/store.h"

namespace zqrtool {

// Moves the inputs' texts into data.text (each ending with a line end) and
// their names into data.inputs and data.file; begins[i] is where input i
// starts.  False with error set for an input whose line ends cannot be read.
bool joinInputs(std::vector<InputText>& inputs, Dataset& data, std::vector<size_t>& begins,
                LoadError& error);

// Defines the class of the records and fills data's type number, schema,
// renames and warnings.  False with error set when no attribute is known or
// the store refuses the layout.
bool defineRecordClass(Shape& shape, const LoadOptions& options, zk::Store& store, Dataset& data,
                       LoadError& error);

// The two halves of defineRecordClass, for a loader that defines the class
// before it reads the records: the class with data's type number, schema
// and renames; then, once the records are read, the warnings, which depend
// on what the records held.
bool defineClassOfShape(Shape& shape, const LoadOptions& options, zk::Store& store, Dataset& data,
                        LoadError& error);
void noteDeclarations(const Shape& shape, const LoadOptions& options, Dataset& data);

}  // namespace zqrtool
