# dipolo: `make run` builds a release into build/ and starts it; `make test` builds the test
# configuration (warnings as errors, AddressSanitizer + UndefinedBehaviorSanitizer) into
# build-test/ and runs every test with CTest.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The Python tests' own library (tests/lib/dipolo_test), for every test and tool run from here.
export PYTHONPATH := $(CURDIR)/tests/lib$(if $(PYTHONPATH),:$(PYTHONPATH))

.PHONY: all build run test clean

all: build

build:
	sh tools/deps build
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

run: build
	./build/dipolo

# A new build-test/ is made with Ninja where it is installed (its compiles of the tests need not
# wait for the libraries to be linked); one made before keeps its generator.
TEST_GENERATOR = $(if $(wildcard build-test/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))
TEST_GENERATOR_RELEASE = $(if $(wildcard build-release-test/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

test:
	sh tools/deps build test extra
	cmake -S . -B build-test $(TEST_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DDIPOLO_TESTS=ON -DDIPOLO_WERROR=ON -DDIPOLO_SANITIZE=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-test

# `make install` puts the release build under $(PREFIX) (bin/dipolo and the manual pages);
# DESTDIR, given on the command line or in the environment, stages it below that directory.
PREFIX ?= /usr/local

.PHONY: install package

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# `make package` makes the Debian package build/dipolo_<version>_<arch>.deb.
package: build
	cd build && cpack -G DEB

# `make test-package`: makes the package and checks it (its files, fields and dependencies, the
# hardened program, the one version, lintian where it is installed). Apart from `make test`,
# which it would slow down by a whole release build; CI runs both.
.PHONY: test-package
test-package: package
	sh tools/deps test extra
	python3 tests/package/test_package.py build

# `make test-faults`: every system call of a run failed by strace's fault injection, with the
# errors the kernel really returns, in four scenarios (the report to a file, a FIFO, a print
# command; typed on a pseudo-terminal), plus the limits (SIGCHLD ignored, a file-size limit, an
# address-space limit, few open files, closed and full standard handles); every run must end as
# documented (tests/faults/faults.py). On the release build: the sanitizers' own address space
# and speed would hide the limits. A few minutes on 2 cores.
.PHONY: test-faults
test-faults: build
	sh tools/deps test
	python3 tests/faults/faults.py --bin build/dipolo

# `make soak`: the long robustness soak (thousands of runs with seeded random answers and keys)
# against the test build, so that the sanitizers watch every run, the number text against its
# exact reference over a large random sample of values (the Soak* tests), and the long form of
# the fault injection (every occurrence of every call failed) on the release build.
.PHONY: soak
soak:
	cmake -S . -B build-test $(TEST_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DDIPOLO_TESTS=ON -DDIPOLO_WERROR=ON -DDIPOLO_SANITIZE=ON
	cmake --build build-test -j $(JOBS) --target dipolo number_text_test
	build-test/tests/number_text_test --gtest_filter='Soak*'
	python3 tests/soak/soak.py --bin build-test/dipolo --piped 5000 --tmux 50
	$(MAKE) build
	python3 tests/faults/faults.py --bin build/dipolo --every

# `make fuzz`: each fuzz target for FUZZ_SECONDS, starting from the checked-in corpus
# (tests/fuzz/CMakeLists.txt tells where new inputs and crashes go).
FUZZ_SECONDS ?= 300
FUZZ_DIR = build-test/tests/fuzz
.PHONY: fuzz
fuzz:
	cmake -S . -B build-test $(TEST_GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DDIPOLO_TESTS=ON -DDIPOLO_WERROR=ON -DDIPOLO_SANITIZE=ON
	cmake --build build-test -j $(JOBS) --target fuzz_targets
	mkdir -p $(FUZZ_DIR)/number_field_corpus $(FUZZ_DIR)/key_sequence_corpus \
	    $(FUZZ_DIR)/key_decoder_corpus $(FUZZ_DIR)/terminfo_expansion_corpus
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=0 ./number_field_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=10 -dict=$(CURDIR)/tests/fuzz/number_field.dict number_field_corpus \
	    $(CURDIR)/tests/fuzz/corpus/number_field
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=0 ./key_sequence_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=10 key_sequence_corpus $(CURDIR)/tests/fuzz/corpus/key_sequence
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=0 ./key_decoder_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=10 -dict=$(CURDIR)/tests/fuzz/key_decoder.dict key_decoder_corpus \
	    $(CURDIR)/tests/fuzz/corpus/key_decoder
	cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=0 ./terminfo_expansion_fuzz \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -dict=$(CURDIR)/tests/fuzz/terminfo_expansion.dict \
	    terminfo_expansion_corpus $(CURDIR)/tests/fuzz/corpus/terminfo_expansion

# `make test-release`: the tests built as a release is (optimised, warnings as errors, no
# sanitizers) into build-release-test/, and the in-process ones run: the optimiser must not change
# a figure, and the release's own warnings are errors too.
.PHONY: test-release
test-release:
	sh tools/deps build test
	cmake -S . -B build-release-test $(TEST_GENERATOR_RELEASE) -DCMAKE_BUILD_TYPE=Release -DDIPOLO_TESTS=ON -DDIPOLO_WERROR=ON
	cmake --build build-release-test -j $(JOBS)
	cd build-release-test && ctest --output-on-failure -j $(JOBS) -E '^e2e_'

# `make test-cross`: the program and its in-process tests built for arm64, armhf, i386 and s390x with
# Debian's cross toolchains and run under qemu-user, and the real binary under qemu compared
# byte for byte with the native build on piped answers (tools/test-cross tells the steps).
# tools/cross-deps installs the toolchains, qemu-user and the target libraries where it can.
CROSS_ARCHS ?= arm64 armhf i386 s390x
.PHONY: test-cross
test-cross: build
	sh tools/cross-deps $(CROSS_ARCHS)
	JOBS=$(JOBS) sh tools/test-cross $(CROSS_ARCHS)

# `make test-windows`: dipolo.exe and its in-process tests built for 64-bit Windows with Debian's
# mingw-w64 into build-windows/ and run under wine, the real dipolo.exe compared byte for byte
# with the native build on piped answers, the piped end-to-end tests and the worked example
# typed on the console, screen by screen against Linux's, and the zip of package-windows
# (tools/test-windows tells the steps;
# tools/windows-deps installs and builds what it needs, once).
.PHONY: test-windows package-windows
test-windows: build
	sh tools/deps test
	JOBS=$(JOBS) sh tools/test-windows

# `make package-windows`: build/dipolo-<version>-win64.zip, the Windows program with its
# licences, README and manual pages (tools/package-windows); make test-windows makes and tests it.
package-windows:
	JOBS=$(JOBS) sh tools/test-windows --build
	sh tools/package-windows build-windows build
