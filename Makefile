SHELL := /bin/bash
# make test: install what is missing, build with sanitizers, check that the source files changed
# since every file was last checked (the commit scripts/check-alone.base names) compile by
# themselves (scripts/check-alone: a shallow clone fetches the history it lacks without the
# terminal, so that nothing asks for credentials or waits on a person; where there is none, a
# source archive, or git refuses the checkout, one line says nothing was checked; Ctrl-C ends it
# and make), run every test; then build the runtime package alone with ThreadSanitizer and run
# its tests again.
# make bench: build optimised and run the benchmarks.
.PHONY: setup test build bench run format clean fuzz install-desktop

# ccache: paths are rewritten relative to the checkout and the working folder is not hashed, so
# a second clone in another folder (CI's) reuses this one's objects; a fresh clone has new file
# times, which precompiled headers must not treat as changes.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 25G

setup:
	@scripts/setup

build: setup
	@ccache -z >/dev/null 2>&1 || true
	cmake --preset debug
	cmake --build --preset debug
	@ccache -s 2>/dev/null | grep -E 'Hits|Misses' || true

test: build
	scripts/check-alone
	$(MAKE) fuzz FUZZ_SECONDS=15
	cd build/debug && ctest --output-on-failure --no-tests=error -j$$(nproc)
	cmake --preset tsan
	cmake --build --preset tsan
	cd build/tsan && ctest --output-on-failure --no-tests=error -j$$(nproc)

bench: setup
	cmake --preset release
	cmake --build --preset release
	scripts/run-benchmarks build/release/bench

# make run: build the desktop program (debug, sanitizers on) and the local service, start the
# service on a free loopback port and the app pointed at it; the service stops when the window
# closes. With TARNO_SERVICE_ORIGIN set, only the app starts, talking to that service.
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display: DISPLAY is not set. Start it from a desktop session," >&2; \
	  echo "  or on a virtual display: xvfb-run -a dbus-run-session -- make run" >&2; \
	  exit 1; \
	fi
	@scripts/setup
	cmake --preset debug
	cmake --build --preset debug --target tarno-chat tarno-local-service
	scripts/run-app

# make install-desktop: build the program optimised and install it with its desktop entry and
# icon under PREFIX (default ~/.local), registered as the handler of "tarno:" links.
PREFIX ?= $(HOME)/.local
install-desktop: setup
	cmake --preset release
	cmake --build --preset release --target tarno-chat tarno-chat-icon
	scripts/install-desktop "$(PREFIX)" build/release

format:
	find packages bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build

# make fuzz: build the libFuzzer targets with clang, the libraries they link instrumented too,
# and run each for FUZZ_SECONDS from its seed corpus, as many at once as there are cores (make
# test runs them briefly, so a reader that crashes on odd input fails the build). An input that
# takes over 10 s or a run over 2 GiB is a failure too (FUZZ_INPUT_SECONDS, FUZZ_RSS_MB), and the
# input is kept in build/fuzz/fuzz/crashes/. The longest input is the longest seed, at least 4096
# bytes.
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_FUZZ=ON -DTARNO_BUILD_TESTS=OFF -DTARNO_SANITIZE=ON -DTARNO_WERROR=OFF
	cmake --build build/fuzz --target fuzzers
	scripts/run-fuzzers build/fuzz/fuzz $(FUZZ_SECONDS)
