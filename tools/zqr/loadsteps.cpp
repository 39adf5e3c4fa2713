/*
 * Lays the texts of the inputs end to end in the data set and makes the record class from the
 * settled shape. joinInputs has to come first, since it sets data.file, which the later errors and
 * warnings quote. noteDeclarations looks at data.spans and at what the shape has met, so its
 * warnings mean something only once the records are read. A step that returns false may leave data
 * partly filled.
 */
#include "loadsteps.h"

#include "filetext.h"
#include "shapereport.h"

namespace zqrtool {

namespace {

bool endsWithLineEnd(std::string_view text) { return text.empty() || text.back() == '\n'; }

}  // namespace

// begins must come in empty, because it is copied whole into data.inputBegins. The texts "a", ""
// and "b" become "a\nb\n" with begins 0, 2 and 2: an empty input shares its start with the next
// one.
bool joinInputs(std::vector<InputText>& inputs, Dataset& data, std::vector<size_t>& begins,
                LoadError& error) {
  size_t total = 0;
  for (InputText& input : inputs) {
    if (std::string problem = lineEndProblem(input.text); !problem.empty()) {
      error = LoadError{displayName(input.name), 0, problem};
      return false;
    }
    if (!data.file.empty()) data.file += ", ";
    data.file += displayName(input.name);
    data.inputs.push_back(input.name);
    // The extra byte is for a line end that may have to be added, so the reserved size is enough
    // for the whole joined text.
    total += input.text.size() + 1;
  }
  // One input is taken as it is (a mapped file cannot take a line end, and
  // needs none: the readers end the last line at the end of the text).
  if (inputs.size() == 1 && (inputs[0].text.isMapped() || endsWithLineEnd(inputs[0].text))) {
    begins.push_back(0);
    data.inputBegins = begins;
    data.text = std::move(inputs[0].text);
    return true;
  }
  std::string joined;
  joined.reserve(total);
  for (InputText& input : inputs) {
    begins.push_back(joined.size());
    joined.append(input.text.view());
    // Let go as soon as it is copied, not after the loop, so that the inputs are not all held
    // beside the joined copy.
    input.text = TextBytes();
    // Asks the joined text, not the input: an empty input then adds no blank line of its own.
    if (!endsWithLineEnd(joined)) joined.push_back('\n');
  }
  data.inputBegins = begins;
  data.text = TextBytes(std::move(joined));
  return true;
}

bool defineRecordClass(Shape& shape, const LoadOptions& options, zk::Store& store, Dataset& data,
                       LoadError& error) {
  if (!defineClassOfShape(shape, options, store, data, error)) return false;
  noteDeclarations(shape, options, data);
  return true;
}

bool defineClassOfShape(Shape& shape, const LoadOptions& options, zk::Store& store, Dataset& data,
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
  // Checked before the store is touched, so a shape refused here leaves no class behind.
  if (options.declaredOnly) {
    if (std::optional<LoadError> undeclared = undeclaredAttribute(shape)) {
      error = *undeclared;
      error.file = data.file;
      error.undeclared = true;
      return false;
    }
  }
  // A class given by the caller is taken as it is and nothing is defined in the store; 0 stands
  // for no class, both in the option and in the result.
  data.typeNumber = options.intoClass != 0
                        ? options.intoClass
                        : shape.defineClasses(store, unusedClassName(store, options.className));
  if (data.typeNumber == 0) {
    // The shape's own error says more, so the general message serves only when the shape recorded
    // none.
    error = shape.error().problem.empty() ? LoadError{data.file, 0, "the store refused the layout"}
                                          : shape.error();
    return false;
  }
  data.renames = renamesOf(shape);
  return true;
}

void noteDeclarations(const Shape& shape, const LoadOptions& options, Dataset& data) {
  // Over empty data every declared path would be unmatched, which says nothing.
  if (!data.spans.empty()) data.unmatched = unmatchedDeclarations(shape);
  // A batch of a stream says nothing of the records after it: the stream
  // tells the paths that no batch held at its end.
  for (const std::string& path : options.declaredOnly ? std::vector<std::string>() : data.unmatched)
    data.warnings.push_back("the schema declares " + path + ", which no record of " + data.file +
                            " holds");
  // Unlike the warnings above, these are given for declaredOnly too. The path is cut to 40
  // characters to keep the message readable.
  for (const std::string& path : unnameablePaths(shape))
    data.warnings.push_back("attribute " + path.substr(0, 40) + "... is " +
                            std::to_string(path.size()) +
                            " characters long; a predicate names "
                            "at most " +
                            std::to_string(longestNameablePath) + ", so no predicate can use it");
}

}  // namespace zqrtool
