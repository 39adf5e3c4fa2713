#include "loadsteps.h"

#include "filetext.h"
#include "shapereport.h"

namespace zqrtool {

bool joinInputs(std::vector<InputText>& inputs, Dataset& data, std::vector<size_t>& begins,
                LoadError& error) {
  for (InputText& input : inputs) {
    if (std::string problem = lineEndProblem(input.text); !problem.empty()) {
      error = LoadError{displayName(input.name), 0, problem};
      return false;
    }
    if (!data.file.empty()) data.file += ", ";
    data.file += displayName(input.name);
    data.inputs.push_back(input.name);
    begins.push_back(data.text.size());
    if (inputs.size() == 1) {
      data.text = std::move(input.text);
    } else {
      data.text.append(input.text);
      std::string().swap(input.text);
    }
    if (!data.text.empty() && data.text.back() != '\n') data.text.push_back('\n');
  }
  return true;
}

bool defineRecordClass(Shape& shape, const LoadOptions& options, zk::Store& store, Dataset& data,
                       LoadError& error) {
  data.schema = schemaOf(shape);
  if (data.schema.empty()) {
    error = LoadError{data.file, 0,
                      options.hasSchema
                          ? "no attribute is known: the records hold no values and the schema "
                            "declares none"
                          : "no attribute is known: the records hold no values (a --schema "
                            "declares attributes for empty data)"};
    return false;
  }
  data.typeNumber = shape.defineClasses(store, unusedClassName(store, options.className));
  if (data.typeNumber == 0) {
    error = shape.error().problem.empty() ? LoadError{data.file, 0, "the store refused the layout"}
                                          : shape.error();
    return false;
  }
  data.renames = renamesOf(shape);
  // Over empty data every declared path would be unmatched, which says nothing.
  for (const std::string& path :
       data.spans.empty() ? std::vector<std::string>() : unmatchedDeclarations(shape))
    data.warnings.push_back("the schema declares " + path + ", which no record of " + data.file +
                            " holds");
  for (const std::string& path : unnameablePaths(shape))
    data.warnings.push_back("attribute " + path.substr(0, 40) + "... is " +
                            std::to_string(path.size()) +
                            " characters long; a predicate names "
                            "at most " +
                            std::to_string(longestNameablePath) + ", so no predicate can use it");
  return true;
}

}  // namespace zqrtool
