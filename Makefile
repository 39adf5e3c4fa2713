# Thin wrapper over the CMake presets.  `make test` and `make demo` are the two
# commands a newcomer needs; both install missing build tools first.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all setup configure build test demo install sanitize tsan tidy check-sources format clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

# The demo needs only the tool, not the tests.
demo: configure
	@cmake --build --preset $(PRESET) --target zqr_cli
	@scripts/demo.sh $(BUILD)

# Installs the libraries, headers, the tool, its manual page and completion,
# built with the optimised release preset whatever PRESET says: what users
# run should be the fast build, not the development one.
# PREFIX=/usr needs root; PREFIX=$$HOME/.local does not.
PREFIX ?= /usr/local
INSTALL_PRESET ?= release
install:
	@$(MAKE) --no-print-directory build PRESET=$(INSTALL_PRESET)
	@cmake --install build/$(INSTALL_PRESET) --prefix $(PREFIX)

sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

# clang-tidy over the project's sources (the build's compile commands; the
# generated parser in build/ is not ours to tidy).
tidy: build
	@run-clang-tidy-14 -p $(BUILD) -quiet '^$(CURDIR)/(qr|kernel|tools)/'

# What CI checks before it builds: include boundaries and formatting.
check-sources:
	@scripts/check_sources.sh

# Formats every C++ source in place, as check-sources wants it.
format:
	@git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.cxx' '*.h' '*.hpp' | \
	  xargs -r clang-format-14 -i

clean:
	rm -rf build
