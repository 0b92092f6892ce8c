# make test: install what is missing, build with sanitizers, run every test.
# make bench: build optimised and run the benchmarks.
.PHONY: setup test build bench run format clean fuzz

setup:
	@scripts/setup

build: setup
	cmake --preset debug
	cmake --build --preset debug

test: build
	cd build/debug && ctest --output-on-failure --no-tests=error -j$$(nproc)

bench: setup
	cmake --preset release
	cmake --build --preset release
	scripts/run-benchmarks build/release/bench

run:
	@echo "make run: there is no runnable program yet; it arrives with the desktop shell." >&2
	@exit 1

format:
	find packages bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build

# make fuzz: build the libFuzzer targets with clang and run each for a minute.
fuzz: setup
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_C_COMPILER=clang-19 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_FUZZ=ON -DTARNO_BUILD_TESTS=OFF -DTARNO_SANITIZE=ON -DTARNO_WERROR=OFF
	cmake --build build/fuzz
	for f in build/fuzz/fuzz/*_fuzz; do $$f -max_total_time=60 -max_len=4096; done
