# make run    set up, build the program folder, and look up "account" from the built-in document
# make test   set up, build, and run the whole suite
# make bench  set up, build, and run the benchmarks
# make fuzz   every fuzz target for FUZZ_SECONDS (default 60) each
# make windows       the 32-bit Windows program folder, cross-built
# make deb    the Debian packages, in build-deb/packages/
# make test-windows  the suite against the Windows API under 32-bit Wine
# make tsan   the concurrency and stress tests under ThreadSanitizer
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test bench asan tsan fuzz windows test-windows deb clean

all: build

setup:
	@bash tools/setup/install-deps.sh
	@bash tools/setup/install-proof-tools.sh

# JsonCpp, static with position-independent code, built once from Debian's
# source package into a cache (tools/setup/jsoncpp-static.sh) and linked
# into the library; make deb links the shared package instead.
JSONCPP_PREFIX = jsoncpp=$$(bash tools/setup/jsoncpp-static.sh) || { echo "the static JsonCpp did not build" >&2; exit 1; }

build: setup
	@$(JSONCPP_PREFIX); cmake -S . -B $(BUILD) -G Ninja -DDSVC_JSONCPP_PREFIX="$$jsoncpp" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program folder, not the test suite.
run: setup
	@$(JSONCPP_PREFIX); cmake -S . -B $(BUILD) -G Ninja -DDSVC_JSONCPP_PREFIX="$$jsoncpp" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target program_folder
	@cd $(BUILD)/bin && ./domainctl url account

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The table of figures bench_lookup prints at the end takes each figure's
# median over the repetitions. Where mingw-w64 and Wine are installed, the
# Windows program folder is built too (make windows) and its figures under
# Wine stand beside the Linux ones; elsewhere the table says why not.
BENCH_ARGS ?= --benchmark_repetitions=3
bench: setup
	@$(JSONCPP_PREFIX); cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDSVC_BUILD_TESTS=OFF -DDSVC_BUILD_BENCH=ON \
	  -DDSVC_JSONCPP_PREFIX="$$jsoncpp" >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@windows_bin=; \
	if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then \
	  if $(MAKE) --no-print-directory windows; then windows_bin=$(abspath $(WINDOWS_BUILD))/bin; \
	  else echo "bench: the Windows build failed: no Wine figures"; fi; \
	else echo "bench: mingw-w64 or Wine is not installed: no Wine figures"; fi; \
	cd $(BUILD)-bench/bin && DSVC_BENCH_WINDOWS_BIN=$$windows_bin ./bench_lookup $(BENCH_ARGS) && ./bench_events && ./bench_registry \
	  && ./bench_session_walk && ./bench_document_tree && ./bench_fetch

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer. A report
# aborts the process, so that no child the tests run can hide one behind an
# exit code the test expects.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
asan:
	@$(SANITIZER_ENV) $(MAKE) --no-print-directory test BUILD=$(BUILD)-asan CMAKE_FLAGS="$(CMAKE_FLAGS) -DDSVC_SANITIZE=ON"

# The libFuzzer targets of fuzz/, built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer into build-fuzz/, each run for
# FUZZ_SECONDS, FUZZ_JOBS at a time. CI: make fuzz FUZZ_SECONDS=10, with
# warnings as errors, as in the GCC builds.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_BUILD ?= $(BUILD)-fuzz
fuzz: setup
	@bash tools/setup/install-proof-tools.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DDSVC_FUZZ=ON -DDSVC_BUILD_TESTS=OFF \
	  $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@bash fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The concurrency tests under ThreadSanitizer. Any report ends the process
# with a failure, also in the second processes the tests start.
TSAN_ENV = TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
tsan: setup
	@$(JSONCPP_PREFIX); cmake -S . -B $(BUILD)-tsan -G Ninja -DDSVC_JSONCPP_PREFIX="$$jsoncpp" $(CMAKE_FLAGS) -DDSVC_TSAN=ON >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target test_concurrent event_probe test_stress proof_host
	@$(TSAN_ENV) ctest --test-dir $(BUILD)-tsan --output-on-failure -R '^test_(concurrent|stress)$$'

# The 32-bit Windows program folder (build-windows/bin/), built with
# mingw-w64 against cross-built dependencies, and the suite run under
# 32-bit Wine.
WINDOWS_BUILD ?= $(BUILD)-windows
windows:
	@prefix=$$(bash tools/setup/windows-deps.sh) || { echo "windows: the dependencies did not build" >&2; exit 1; }; \
	  prefix=$$(printf '%s\n' "$$prefix" | tail -n 1); \
	  [ -n "$$prefix" ] || { echo "windows: tools/setup/windows-deps.sh printed no prefix" >&2; exit 1; }; \
	  cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DDSVC_WINDEPS_PREFIX="$$prefix" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test-windows: windows
	@ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

# The runtime package (library, program folder, domainctl) and the -dev
# package, from a release tree of their own configured for /usr.
deb: setup
	@bash tools/package/build-deb.sh . $(BUILD)-deb $(CMAKE_FLAGS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-bench $(BUILD)-tsan $(BUILD)-deb $(BUILD)-fuzz $(WINDOWS_BUILD)
