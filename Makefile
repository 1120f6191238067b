# The two commands of the README. PRESET chooses the build (release, debug, asan, tsan).
PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: run test test-asan fuzz fuzz-short format-check tidy

run:
	@scripts/install-deps.sh
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)
	@if [ -x $(BUILD_DIR)/app/quillmark ]; then \
		$(BUILD_DIR)/app/quillmark; \
	else \
		echo "Built the imaging library and its tests; the Quillmark application is not built yet."; \
	fi

test:
	@scripts/install-deps.sh
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)
	@ctest --preset $(PRESET) -j $$(nproc)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, without those labelled asan-slow
# (tests/asanslow.cmake names them and says why).
test-asan:
	@scripts/install-deps.sh
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j $$(nproc) -LE asan-slow

# Long coverage-guided run of the loaders' fuzz target (clang, AddressSanitizer); new inputs that
# widen coverage go to build/fuzz/corpus, crashes to build/fuzz/. FUZZ_SECONDS sets the length.
FUZZ_SECONDS ?= 3600
fuzz:
	@scripts/install-deps.sh
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target load_fuzzer
	@mkdir -p build/fuzz/corpus
	@cd build/fuzz && ./fuzz/load_fuzzer -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -timeout=20 \
		-max_len=65536 corpus ../../fuzz/corpus/load

# A short run over the seed corpus for CI, with a fixed seed and run count (about 45 s on 8 cores;
# bitmaps go to memory or temporary files by the free memory, so a loaded machine takes longer:
# two minutes at most). New inputs go to a scratch folder, so the committed corpus stays as it is.
FUZZ_RUNS ?= 60000
fuzz-short:
	@scripts/install-deps.sh
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target load_fuzzer
	@rm -rf build/fuzz/short && mkdir -p build/fuzz/short/new
	@cd build/fuzz && ./fuzz/load_fuzzer -seed=1 -runs=$(FUZZ_RUNS) -max_total_time=120 -rss_limit_mb=4096 \
		-timeout=20 -max_len=65536 -artifact_prefix=short/ short/new ../../fuzz/corpus/load

# The C++ lines changed since the branch left main, against .clang-format (scripts/check-format.sh).
format-check:
	@scripts/check-format.sh

# clang-tidy's bugprone and performance checks on the C++ files changed since the branch left main,
# reporting the changed lines (scripts/check-tidy.sh).
tidy:
	@scripts/check-tidy.sh
