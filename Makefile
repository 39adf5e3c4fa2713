# Thin wrapper over the CMake presets.  `make test` and `make demo` are the two
# commands a newcomer needs; both install missing build tools first.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: all setup configure build test demo install bench plots sanitize tsan tidy check-sources format clean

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

# The benchmark: the release build, DuckDB's Node.js package, one run over
# 1,000,000 generated rows (BENCH_ARGS="--rows 100000" for a shorter one).
# The output is kept in build/release/bench/results.txt for `make plots`.
BENCH_OUT := build/release/bench/results.txt
bench: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target zqr_bench
	@bench/duckdb/setup.sh
	@build/release/bench/zqr_bench $(BENCH_ARGS) > $(BENCH_OUT).new; status=$$?; \
	  cat $(BENCH_OUT).new; mv $(BENCH_OUT).new $(BENCH_OUT); exit $$status

# The plots of docs/benchmarks.md from the last `make bench`.
plots:
	@/usr/bin/python3 bench/plot.py $(BENCH_OUT) docs/benchmarks

sanitize:
	@$(MAKE) --no-print-directory test PRESET=sanitize

tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

# The soak: 16 threads for SOAK_SECONDS, their answers checked on one thread.
SOAK_SECONDS ?= 300
soak: configure
	@cmake --build --preset $(PRESET) --target zqr_soak
	@$(BUILD)/tests/soak/zqr_soak $(SOAK_SECONDS) 16

# The figures of docs/reliability.md (release build).
measure: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target zqr_regex_time zqr_parse_sizes
	@build/release/measure/zqr_regex_time
	@build/release/measure/zqr_parse_sizes

# Every libFuzzer target for FUZZ_SECONDS each (clang, ASan + UBSan).
FUZZ_SECONDS ?= 60
fuzz: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize --target fuzz_targets
	@scripts/fuzz.sh build/sanitize $(FUZZ_SECONDS) $(FUZZ_TARGETS)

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
