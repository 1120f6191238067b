# The two commands of the README. PRESET chooses the build (release, debug, asan, tsan).
PRESET ?= release
BUILD_DIR := build/$(PRESET)

.PHONY: run test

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
