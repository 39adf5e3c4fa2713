# Thin wrapper over the CMake presets.  `make test` and `make demo` are the two
# commands a newcomer needs; both install missing build tools first.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all setup configure build test demo sanitize tsan clean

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

sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

clean:
	rm -rf build
