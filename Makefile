# make run   - build the door and start it in local mode on the demo board
# make test  - install what the tests need, build with sanitizers, run them
# make check - build and run the unit tests alone, installing nothing
# make lint  - the format and clang-tidy checks make test runs
# make install - the release build, installed under PREFIX (DESTDIR honoured)
# make uninstall - removes what the last make install put in place
# make deb   - a Debian package of the release build, in build-deb
# make fuzz  - build the libFuzzer targets with clang, run each FUZZ_SECONDS (60)
# make bench - a release build in build-bench, every benchmark, one table (BENCHMARKS.md)
SHELL := /bin/sh
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Packages: what the door's build needs (make run, make install); what the
# tests add (make test alone; console-data holds the font ansiview --png
# draws with, read only when it runs); the fuzz build's compiler; the
# benchmarks'.
BUILD_DEPS := g++ cmake make pkg-config|pkgconf libncurses-dev libutf8proc-dev libpng-dev
TEST_DEPS := libgtest-dev libgmock-dev libvterm-dev tmux procps socat telnet lintian ansilove clang-format-19 clang-tidy \
	console-data
FUZZ_DEPS := clang
BENCH_DEPS := libbenchmark-dev libvterm-dev
DEB_DEPS := dpkg-dev file
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

.PHONY: all deps test-deps run test check lint install uninstall deb bench fuzz fuzz-build clean

all: build/wishlizt

# One word a package, quoted for the "a|b" alternatives.
install_deps = @tools/install-deps.sh $(foreach p,$(1),'$(p)')

deps:
	$(call install_deps,$(BUILD_DEPS))

# The fuzz build's compiler and the package's tools too, so a fresh machine
# runs apt-get once.
test-deps: deps
	$(call install_deps,$(TEST_DEPS) $(FUZZ_DEPS) $(DEB_DEPS))

build/wishlizt: deps FORCE
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWISHLIZT_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS) --target wishlizt ansiview wishlizt-monitor wishlizt-wall lastword

demo: build/wishlizt
	@test -d demo || { mkdir demo && cp data/INFO.ANS data/REQUEST.ANS data/REQ.DAT data/WISH.CFG demo/; }

run: build/wishlizt demo
	@cd demo && ../build/wishlizt

# The tests build with the default compiler (g++); clang builds the door
# again in build-fuzz with the fuzz targets, whose smoke runs join CTest, and
# make deb the package that the package tests check, install and remove.
test: test-deps fuzz-build deb
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DWISHLIZT_SANITIZE=ON \
		-DWISHLIZT_FUZZ_DIR="$(CURDIR)/build-fuzz/tests/fuzz" -DWISHLIZT_FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS) \
		-DWISHLIZT_DEB_DIR="$(CURDIR)/build-deb" >/dev/null
	@cmake --build build-test -j $(JOBS)
	@$(MAKE) lint
	@cd build-test && ctest --output-on-failure -j $(JOBS)

# The inner loop: the tree make test builds, only the unit tests, no
# packages installed, no fuzz tree or package built.
check:
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DWISHLIZT_SANITIZE=ON >/dev/null
	@cmake --build build-test -j $(JOBS) --target wishlizt_unit_tests
	@cd build-test && ctest -L unit --output-on-failure -j $(JOBS)

# Every source formatted as .clang-format says, and clean by .clang-tidy
# over the compile commands of the test tree.
LINT_SOURCES = $(shell find src tests tools bench examples -name '*.cc' -o -name '*.h' 2>/dev/null)
lint:
	@clang-format-19 --dry-run -Werror $(LINT_SOURCES)
	@test -f build-test/compile_commands.json || { echo "lint: build the test tree first (make check)"; exit 1; }
	@run-clang-tidy -p build-test -quiet -extra-arg=-Wno-unknown-warning-option '/(src|tools|bench|tests|examples)/.*\.cc$$' \
		>build-test/clang-tidy.log 2>&1 || { grep -E 'error:|warning:' build-test/clang-tidy.log; exit 1; }

fuzz-build: deps
	$(call install_deps,$(FUZZ_DEPS))
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWISHLIZT_TESTS=OFF \
		-DWISHLIZT_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	@for run in build-fuzz/tests/fuzz/*.run; do echo "== $$run ($(FUZZ_SECONDS) s)"; \
		sh "$$run" $(FUZZ_SECONDS) || exit 1; done

bench: deps
	$(call install_deps,$(BENCH_DEPS))
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DWISHLIZT_TESTS=OFF -DWISHLIZT_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target wishlizt emulator_bench door_bench bench_trivial
	@bench/run.sh build-bench

# A shell that does not expand the ~ of "PREFIX=~/.local" (dash, zsh)
# leaves it to us.
INSTALL_PREFIX = $(if $(filter ~ ~/%,$(PREFIX)),$(HOME)$(patsubst ~%,%,$(PREFIX)),$(PREFIX))

install: build/wishlizt
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(INSTALL_PREFIX)"

# By the manifest the install left in build/, with the same DESTDIR.
uninstall:
	@tools/uninstall.sh build/install_manifest.txt "$(DESTDIR)"

# A release build with Debian's hardening flags, packed by CPack into
# build-deb/wishlizt_VERSION_ARCH.deb. Fortify marks calls whose result the
# door ignores on purpose (a cast to void, which g++ does not count), and
# warnings are errors: only that warning is turned off, and only here.
DEB_HARDENING := hardening=+all
DEB_CXXFLAGS := -Wno-unused-result

deb: deps
	$(call install_deps,$(DEB_DEPS))
	@export DEB_BUILD_MAINT_OPTIONS="$(DEB_HARDENING)"; cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DWISHLIZT_TESTS=OFF -DWISHLIZT_PACKAGE=ON \
		-DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS) $(DEB_CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build build-deb -j $(JOBS)
	@rm -f build-deb/*.deb
	@cd build-deb && cpack -G DEB >/dev/null
	@ls build-deb/*.deb

clean:
	rm -rf build build-test build-bench build-fuzz build-deb

FORCE:
