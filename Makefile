# make run   - build the door and start it in local mode on the demo board
# make test  - install what the tests need, build with sanitizers, run them
# make install - the release build, installed under PREFIX (DESTDIR honoured)
SHELL := /bin/sh
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_DEPS := g++ clang cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev
TEST_DEPS := tmux procps socat telnet
BENCH_DEPS := libbenchmark-dev libvterm-dev
PREFIX ?= /usr/local

.PHONY: all deps run test install bench fuzz clean

all: build/wishlizt

deps:
	@tools/install-deps.sh $(BUILD_DEPS) $(TEST_DEPS)

build/wishlizt: deps FORCE
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWISHLIZT_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS) --target wishlizt ansiview

demo: build/wishlizt
	@test -d demo || cp -r data demo

run: build/wishlizt demo
	@cd demo && ../build/wishlizt

test: deps
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DWISHLIZT_SANITIZE=ON >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

install: build/wishlizt
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-test build-bench build-fuzz

FORCE:
