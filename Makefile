# Front door over CMake. `make run` builds the program alone and starts it, `make` builds
# the program and the tests, `make test` runs every test, `make install PREFIX=...` installs
# it, `make package` makes a Debian package in $(BUILD)/ and checks it with lintian.
BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

.PHONY: all configure program run test test-asan install package clean fuzz bench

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

test: configure
	@grep -q '^ALUMNOS_TESTS_BUILT:INTERNAL=ON$$' $(BUILD)/CMakeCache.txt || \
	  { echo "make test: $(NO_GTEST)" >&2; exit 1; }
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(BUILD_ASAN) -DALUMNOS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	@grep -q '^ALUMNOS_TESTS_BUILT:INTERNAL=ON$$' $(BUILD_ASAN)/CMakeCache.txt || \
	  { echo "make test-asan: $(NO_GTEST)" >&2; exit 1; }
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

install: program
	cmake --install $(BUILD) --prefix $(PREFIX)

# The package, then its check: lintian at the error and warning levels and the hardening of
# the program (the ctest tests labelled `package`; skipped, saying so, without lintian).
package: all
	cd $(BUILD) && cpack -G DEB
	ctest --test-dir $(BUILD) --output-on-failure -L package

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)

# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS over a copy of its seed corpus
# (clang); it fails if any target finds a fault. A short run: make fuzz FUZZ_SECONDS=10.
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DALUMNOS_FUZZ=ON -DALUMNOS_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	sh fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# `make bench` measures the costs in BENCHMARKS.md and prints the report. The cost of a key
# is measured side by side for the program as it stood at BENCH_BEFORE (built from git into
# $(BUILD_BENCH)/before); BENCH_BEFORE= leaves that out.
BUILD_BENCH  ?= build-bench
BENCH_BEFORE ?= 49ed5a4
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
