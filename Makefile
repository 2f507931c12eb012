# dipolo: `make run` builds a release into build/ and starts it; `make test` builds the test
# configuration (warnings as errors, AddressSanitizer + UndefinedBehaviorSanitizer) into
# build-test/ and runs every test with CTest.
#
# Each build is a preset of CMakePresets.json (`cmake --list-presets=all` lists them): the
# targets here configure, build and test through them, so that a build made by hand
# (`cmake --preset test && cmake --build --preset test && ctest --preset test`) is the same.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The Python tests' own library (tests/lib/dipolo_test), for every test and tool run from here.
export PYTHONPATH := $(CURDIR)/tests/lib$(if $(PYTHONPATH),:$(PYTHONPATH))

.PHONY: all build run test clean deps

all: build

# `make deps`: the Debian packages that building and every test of `make test` need, and those
# some tests use when they are there (tools/deps tells the groups): installed with apt-get when
# run as root, else named. `make test` runs it first; the other targets install their own
# groups, `make deps-cross` and `make deps-windows` what the cross and Windows builds need.
deps:
	sh tools/deps build test extra

# A new build directory is made with Ninja where it is installed (the compiles of the tests
# need not wait for the libraries to be linked); one made before keeps its generator.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

build:
	sh tools/deps build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./build/dipolo

test: deps
	cmake --preset test $(call generator,build-test)
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

clean:
	rm -rf build build-test build-release-test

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
# documented (tests/faults/faults.py). On a release build (the release tests' build-release-test/,
# the program alone): the sanitizers' own address space and speed would hide the limits. The
# test labelled faults; a few minutes on 2 cores.
.PHONY: test-faults
test-faults:
	sh tools/deps build test
	cmake --preset release-test $(call generator,build-release-test)
	cmake --build --preset faults -j $(JOBS)
	ctest --preset faults --verbose

# `make soak`: the long robustness soak (thousands of runs with seeded random answers and keys)
# against the test build, so that the sanitizers watch every run, the number text against its
# exact reference over a large random sample of values (the Soak* tests), and the long form of
# the fault injection (every occurrence of every call failed) on the release build.
.PHONY: soak
soak:
	cmake --preset test $(call generator,build-test)
	cmake --build --preset soak -j $(JOBS)
	build-test/tests/number_text_test --gtest_filter='Soak*'
	python3 tests/soak/soak.py --bin build-test/dipolo --piped 5000 --tmux 50
	$(MAKE) build
	python3 tests/faults/faults.py --bin build/dipolo --every

# `make fuzz`: each fuzz target for FUZZ_SECONDS, starting from the checked-in corpus, and
# `make fuzz-corpus`: what the runs found merged into that corpus, minimised
# (tests/fuzz/CMakeLists.txt tells where the corpus, new inputs and crashes go).
FUZZ_SECONDS ?= 300
FUZZ_DIR = build-test/tests/fuzz
FUZZ_TARGETS = number_field key_sequence key_decoder terminfo_expansion
.PHONY: fuzz fuzz-corpus
fuzz:
	cmake --preset test $(call generator,build-test)
	cmake --build --preset fuzz -j $(JOBS)
	for t in $(FUZZ_TARGETS); do \
	  dict=""; [ ! -f tests/fuzz/$$t.dict ] || dict=-dict=$(CURDIR)/tests/fuzz/$$t.dict; \
	  mkdir -p $(FUZZ_DIR)/$${t}_corpus && \
	  (cd $(FUZZ_DIR) && ASAN_OPTIONS=detect_leaks=0 ./$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=10 $$dict $${t}_corpus corpus/$$t) || exit 1; \
	done

fuzz-corpus:
	sh tools/fuzz-corpus build-test $(FUZZ_TARGETS)

# `make test-release`: the tests built as a release is (optimised, warnings as errors, no
# sanitizers) into build-release-test/, and the in-process ones run: the optimiser must not change
# a figure, and the release's own warnings are errors too.
.PHONY: test-release
test-release:
	sh tools/deps build test
	cmake --preset release-test $(call generator,build-release-test)
	cmake --build --preset release-test -j $(JOBS)
	ctest --preset release-test -j $(JOBS)

# `make test-cross`: the program and its in-process tests built for arm64, armhf, i386 and s390x with
# Debian's cross toolchains and run under qemu-user, and the real binary under qemu compared
# byte for byte with the native build on piped answers (tools/test-cross tells the steps).
# tools/cross-deps installs the toolchains, qemu-user and the target libraries where it can.
CROSS_ARCHS ?= arm64 armhf i386 s390x
.PHONY: test-cross
.PHONY: deps-cross deps-windows
test-cross: build deps-cross
	JOBS=$(JOBS) sh tools/test-cross $(CROSS_ARCHS)

deps-cross:
	sh tools/cross-deps $(CROSS_ARCHS)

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

# `make deps-windows`: the cross compiler, wine and the Windows libraries (tools/windows-deps,
# which make test-windows runs itself).
deps-windows:
	JOBS=$(JOBS) sh tools/windows-deps >/dev/null

# `make web`: the web build (tools/web-build): build-web/site/, the static site of the page and
# the program (dipolo.js, dipolo.wasm), and build-web/dipolo, the same dipolo.wasm as a command
# under node. tools/web-deps installs emscripten, chromium and the npm packages and builds GMP
# and MPFR for WebAssembly, once.
# `make serve-web`: serves build-web/site/ on http://127.0.0.1:$(WEB_PORT)/ to try it locally.
# `make package-web`: build/dipolo-<version>-web.zip, the site with the licences
# (tools/package-web).
# `make test-web`: the web platform's pure parts in-process, the node command against the native
# build (the cross comparison and the piped end-to-end tests) and the page in headless chromium
# (tools/test-web tells the steps).
WEB_PORT ?= 8080
.PHONY: web serve-web package-web test-web
web:
	JOBS=$(JOBS) sh tools/web-build

serve-web: web
	@echo "dipolo's page: http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C stops the server)"
	python3 -m http.server --bind 127.0.0.1 --directory build-web/site $(WEB_PORT)

package-web: web
	sh tools/package-web build-web build

test-web: build
	sh tools/deps test
	JOBS=$(JOBS) sh tools/test-web
