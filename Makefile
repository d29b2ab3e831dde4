# The two commands a person needs: `make run` launches the sample package, `make test` builds and
# runs every test. The rest are for developers: sanitizers, fuzzing, benchmarks, `make check`.
.PHONY: all deps build run test asan tsan sanitize fuzz bench check format clean

NPROC := $(shell nproc)
# The sanitizers' options (suppressions included) live in the test presets of CMakePresets.json, so
# `make asan` and `ctest --preset asan` run alike; options set in the environment are added last.

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j$(NPROC)

# Launches the package with the trace on; type system events (`openurl qiro://x`, `terminate`, ...)
# or end input with Ctrl-D. Standard output is the script's console alone: the build's own lines go
# to standard error.
run:
	@$(MAKE) --no-print-directory build >&2
	@build/Qiro.app/Qiro --trace

test: build
	ctest --preset default

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(NPROC)
	ctest --preset asan

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j$(NPROC)
	ctest --preset tsan

sanitize: asan tsan

FUZZ_SECONDS ?= 30
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(NPROC)
	scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j$(NPROC)
	scripts/run-benchmarks build/bench

check: test sanitize
	$(MAKE) fuzz FUZZ_SECONDS=10

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
