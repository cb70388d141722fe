# Front door over CMake. `make run` builds the program alone and starts it, `make` builds
# the program and the tests, `make test` runs every test, `make install PREFIX=...` installs
# it, `make package` makes a Debian package in $(BUILD)/ and checks it with lintian.
BUILD         ?= build
BUILD_ASAN    ?= build-asan
BUILD_RELEASE ?= build-release
BUILD_CLANG   ?= build-clang
BUILD_TIDY    ?= build-tidy
BUILD_FUZZ    ?= build-fuzz
BUILD_BENCH   ?= build-bench
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS    ?=
PREFIX        ?= /usr/local
CLANG_TIDY    ?= clang-tidy
# More arguments for ctest in the test targets (.ci/run: --output-junit FILE, to list skips).
CTEST_ARGS    ?=

.PHONY: all configure program run test test-asan test-release test-clang tidy install package \
        reproducible clean fuzz bench format format-check

# The tests need GoogleTest; without it the build goes on without them and this says why.
NO_GTEST = the tests are left out of $(BUILD): GoogleTest was not found (or ALUMNOS_TESTS is OFF). \
Install it (Debian/Ubuntu: sudo apt-get install googletest libgtest-dev) and run make test again.

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

# The program alone: what `make run` builds.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target alumnos

run: program
	$(BUILD)/alumnos

# Configures the build folder $(1) with the cmake arguments $(2), then builds every test
# there and runs them; without GoogleTest it stops before building anything.
define build_and_test
	cmake -S . -B $(1) $(2) $(CMAKE_ARGS)
	@grep -q '^ALUMNOS_TESTS_BUILT:INTERNAL=ON$$' $(1)/CMakeCache.txt || \
	  { echo "make $@: $(NO_GTEST)" >&2; exit 1; }
	cmake --build $(1) -j $(JOBS)
	ctest --test-dir $(1) --output-on-failure -j $(JOBS) $(CTEST_ARGS)
endef

test:
	$(call build_and_test,$(BUILD),)

test-asan:
	$(call build_and_test,$(BUILD_ASAN),-DALUMNOS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)

# The tests in the build a user's own Release build is: full optimisation, no debug info.
test-release:
	$(call build_and_test,$(BUILD_RELEASE),-DCMAKE_BUILD_TYPE=Release)

# The whole tree, tests included, built with clang and tested.
test-clang:
	$(call build_and_test,$(BUILD_CLANG),-DCMAKE_CXX_COMPILER=clang++)

# clang-tidy with the checks of .clang-tidy over the program's sources (not the tests'), one
# file at a time, JOBS at once; any warning fails, and only a failing file's output shows.
tidy:
	cmake -S . -B $(BUILD_TIDY) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DALUMNOS_TESTS=OFF $(CMAKE_ARGS)
	sed -n 's/^ *"file": "\(.*\)",*$$/\1/p' $(BUILD_TIDY)/compile_commands.json | sort -u | \
	  xargs -n 1 -P $(JOBS) sh -c 'out=$$("$$0" -p "$$1" --quiet --warnings-as-errors="*" "$$2" 2>&1) || \
	    { printf "%s\n" "$$out"; exit 1; }' $(CLANG_TIDY) $(BUILD_TIDY)
	@echo "make tidy: no warning in the program's sources"

# Formatting by .clang-format over every C and C++ file git tracks: `make format` rewrites
# them, `make format-check` fails naming each file that differs (as .ci/run does).
CLANG_FORMAT ?= clang-format
format:
	git ls-files '*.c' '*.cc' '*.h' | xargs $(CLANG_FORMAT) -i

format-check:
	git ls-files '*.c' '*.cc' '*.h' | xargs $(CLANG_FORMAT) --dry-run --Werror
	@echo "make format-check: every file as .clang-format has it"

install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

# The package, then its check: lintian at the error and warning levels and the hardening of
# the program (the ctest tests labelled `package`; skipped, saying so, without lintian).
# The umask is the one packages are made with: cpack gives the archive's members its modes.
package: all
	cd $(BUILD) && umask 022 && cpack -G DEB
	ctest --test-dir $(BUILD) --output-on-failure -L package

# Two clones of the committed tree, in folders of different paths, each packaged by
# `make package` with one SOURCE_DATE_EPOCH, give the same .deb, byte for byte.
reproducible:
	sh tests/package/check_reproducible.sh

# Every build folder the targets here make, the fuzz and bench ones among them.
clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_RELEASE) $(BUILD_CLANG) $(BUILD_TIDY) $(BUILD_FUZZ) \
	  $(BUILD_BENCH)

# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS over a copy of its seed corpus
# (clang); it fails if any target finds a fault. A short run: make fuzz FUZZ_SECONDS=10.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DALUMNOS_FUZZ=ON -DALUMNOS_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# `make bench` measures the costs in BENCHMARKS.md and prints the report. The cost of a key
# is measured side by side for the program as it stood at BENCH_BEFORE (built from git into
# $(BUILD_BENCH)/before); BENCH_BEFORE= leaves that out.
BENCH_BEFORE ?= 20dffe9
bench:
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DALUMNOS_BENCH=ON -DALUMNOS_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	if [ -n "$(BENCH_BEFORE)" ]; then \
	  rm -rf $(BUILD_BENCH)/before && mkdir -p $(BUILD_BENCH)/before/src && \
	  git archive $(BENCH_BEFORE) | tar -x -C $(BUILD_BENCH)/before/src && \
	  cmake -S $(BUILD_BENCH)/before/src -B $(BUILD_BENCH)/before/build -DCMAKE_BUILD_TYPE=Release \
	    -DALUMNOS_TESTS=OFF -DALUMNOS_BENCH=ON >/dev/null && \
	  cmake --build $(BUILD_BENCH)/before/build -j $(JOBS) --target alumnos alumnos_bench >/dev/null; \
	fi
	ALUMNOS_BENCH_BEFORE=$(if $(BENCH_BEFORE),$(CURDIR)/$(BUILD_BENCH)/before/build/alumnos) \
	  $(BUILD_BENCH)/bench/alumnos_bench
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target alumnos
	if command -v sqlite3 >/dev/null; then sh bench/commands_vs.sh $(CURDIR)/$(BUILD_BENCH)/alumnos \
	  $(if $(BENCH_BEFORE),$(CURDIR)/$(BUILD_BENCH)/before/build/alumnos); fi
	sh bench/workbook_vs.sh $(CURDIR)/$(BUILD_BENCH)/bench/xlsx_floor $(CURDIR)/$(BUILD_BENCH)/alumnos \
	  $(if $(BENCH_BEFORE),$(CURDIR)/$(BUILD_BENCH)/before/build/alumnos)
	if /usr/bin/python3 -c 'import openpyxl' 2>/dev/null; then \
	  sh bench/import_workbook_vs.sh $(CURDIR)/$(BUILD_BENCH)/alumnos $(CURDIR)/$(BUILD_BENCH)/bench/sheet_floor; fi
