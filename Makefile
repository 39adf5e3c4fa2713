# Thin wrapper over the CMake presets.  `make test` and `make demo` are the two
# commands a newcomer needs; both install missing build tools first.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all setup configure build test demo install sanitize tsan tidy clean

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

# Installs the libraries, headers, the tool, its manual page and completion.
# PREFIX=/usr needs root; PREFIX=$$HOME/.local does not.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

# clang-tidy over the project's sources (the build's compile commands; the
# generated parser in build/ is not ours to tidy).
tidy: build
	@run-clang-tidy-14 -p $(BUILD) -quiet '^$(CURDIR)/(qr|kernel|tools)/'

clean:
	rm -rf build
