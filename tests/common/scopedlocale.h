// Switches one locale category to a named locale while it lives.  When the
// machine has no such locale installed, it compiles one with localedef into a
// scratch folder (found through LOCPATH), so tests of locale-dependent
// behaviour run on a bare machine too.
#pragma once

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace testsupport {

class ScopedLocale {
 public:
  // installed: names to try as they are; source: the locale localedef builds
  // (e.g. "en_US") in UTF-8 when none of them is installed.
  ScopedLocale(int category, std::initializer_list<const char*> installed, const char* source)
      : category_(category) {
    const char* current = std::setlocale(category, nullptr);
    saved_ = current ? current : "C";
    for (const char* name : installed) {
      if (std::setlocale(category, name)) {
        name_ = name;
        return;
      }
    }
    compile(source);
  }
  ~ScopedLocale() {
    std::setlocale(category_, saved_.c_str());
    if (scratch_.empty()) return;
    unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // The locale in force, or null when none could be had.
  const char* name() const { return name_.empty() ? nullptr : name_.c_str(); }

 private:
  void compile(const char* source) {
    std::string folder = (std::filesystem::temp_directory_path() / "zqr-locale-XXXXXX").string();
    if (!mkdtemp(folder.data())) return;
    scratch_ = folder;
    const std::string locale = std::string(source) + ".UTF-8";
    const std::string command = "localedef -i " + std::string(source) + " -f UTF-8 '" + folder +
                                "/" + locale + "' >/dev/null 2>&1";
    // localedef may warn and still write the locale; setlocale tells.
    if (std::system(command.c_str()) == -1) return;
    setenv("LOCPATH", folder.c_str(), 1);
    if (std::setlocale(category_, locale.c_str())) name_ = locale + " (compiled)";
  }

  int category_;
  std::string saved_;
  std::string scratch_;
  std::string name_;
};

}  // namespace testsupport
