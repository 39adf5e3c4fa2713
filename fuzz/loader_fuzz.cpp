// The tool's data readers with their bytes from the input: JSON lines, CSV
// (comma or tab) and the schema file, each loading into the kernel's store
// through the loaders' public entry points.  A damaged input is a load
// error, never a crash; whatever loads must have one object per record.
//
// One source, three targets: ZQR_FUZZ_FORMAT picks the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "csvloader.h"
#include "fixture.h"
#include "jsonloader.h"
#include "schemafile.h"

namespace {

enum class Format { jsonLines, csv, schema };
constexpr Format kFormat = Format::ZQR_FUZZ_FORMAT;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

std::optional<zqrtool::Dataset> load(Format format, std::string text,
                                     const zqrtool::LoadOptions& options) {
  zqrtool::LoadError error;
  std::vector<zqrtool::InputText> inputs;
  zk::Store& store = zk::Store::instance();
  if (format == Format::jsonLines) {
    inputs.push_back({"fuzz.jsonl", std::move(text)});
    return zqrtool::loadJsonLines(std::move(inputs), options, store, error);
  }
  inputs.push_back({"fuzz.csv", std::move(text)});
  return zqrtool::loadCsv(std::move(inputs), options, store, error);
}

// The schema file is read by name: the input goes to a file of this process.
std::string schemaFile() {
  static const std::string name = "/tmp/zqr-fuzz-schema-" + std::to_string(getpid());
  return name;
}

void loadWithSchema(const uint8_t* data, size_t size) {
  const std::string file = schemaFile();
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) return;
  zqrtool::LoadOptions options;
  zqrtool::LoadError error;
  if (!zqrtool::readSchemaFile(file, options.declared, error)) return;
  options.hasSchema = true;
  // Records that meet the declared types in every way they can.
  (void)load(Format::jsonLines,
             "{\"a\":1,\"b\":\"x\",\"c\":{\"d\":2.5},\"e\":[1,2],\"f\":true}\n"
             "{\"a\":-1,\"b\":null,\"c\":{\"d\":\"y\"},\"e\":[],\"g\":18446744073709551615}\n",
             options);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::quietKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (kFormat == Format::schema) {
    loadWithSchema(data, size);
  } else {
    zqrtool::LoadOptions options;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (kFormat == Format::csv && !text.empty() && text[0] == '\t') options.delimiter = '\t';
    const auto dataset = load(kFormat, std::move(text), options);
    if (dataset) check(dataset->records.size() == dataset->spans.size(), "records without spans");
  }
  // Every load defines a class; without this the store would grow for ever.
  zk::Store::instance().reset();
  return 0;
}
