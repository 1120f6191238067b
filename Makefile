# The two commands of the README. PRESET chooses the build (release, debug, asan, tsan).
PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: run test fuzz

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
