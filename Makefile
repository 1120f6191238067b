# The two commands of the README. PRESET chooses the build (release, debug, asan, tsan).
PRESET ?= release
BUILD_DIR := build/$(PRESET)

# ccache keys on paths relative to the checkout, so that every clone of the project shares one cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: run test test-asan test-tsan fuzz fuzz-build fuzz-short format-check tidy checks-record

run:
	@scripts/install-deps.sh
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET)
	@if [ -x $(BUILD_DIR)/app/quillmark ]; then \
		$(BUILD_DIR)/app/quillmark; \
	else \
		echo "Built the imaging library and its tests; the Quillmark application is not built yet."; \
	fi

# The suite in parallel without the heavy tests, then those alone (tests/heavy.cmake says which).
# Each test program runs as processes of about 40 tests (SHARDS=ON, cmake/QmTest.cmake): a process per
# test costs 0.1-0.2 s of start-up, a third of the suite on a small machine. With SHARDS=OFF every test
# is a ctest entry of its own, which `ctest -R <name>` can pick; with shards, run one test as
# build/<preset>/tests/<program> --gtest_filter=<name>.
# At the end, how many cases skipped and why, one line per reason (scripts/skip-summary.py over
# ctest's JUnit files, which keep each test process's whole output); the exit status stays the tests'.
# Under the tsan preset, `make test` is `make test-tsan` (below): the tests of the threaded
# components. The whole suite under ThreadSanitizer would build every program with it to run
# thousands of tests of code that runs on one thread, several times slower.
SHARDS ?= ON
JUNIT = --output-junit $(CURDIR)/$(1) --test-output-size-passed 4000000 --test-output-size-failed 4000000
ifeq ($(PRESET),tsan)
test: test-tsan
else
test:
	@scripts/install-deps.sh
	@cmake --preset $(PRESET) -DQM_TEST_SHARDS=$(SHARDS) >/dev/null
	@cmake --build --preset $(PRESET)
	@rm -f $(BUILD_DIR)/ctest-main.xml $(BUILD_DIR)/ctest-heavy.xml
	@ctest --preset $(PRESET) -j $$(nproc) -LE heavy $(call JUNIT,$(BUILD_DIR)/ctest-main.xml) \
		&& ctest --preset $(PRESET) -j 1 -L heavy $(call JUNIT,$(BUILD_DIR)/ctest-heavy.xml); \
		status=$$?; scripts/skip-summary.py $(BUILD_DIR)/ctest-main.xml $(BUILD_DIR)/ctest-heavy.xml; exit $$status
endif

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, without those labelled asan-slow
# (tests/asanslow.cmake names them and says why); the heavy ones alone, after the others. The
# preset runs each test program in shards of about 40 tests (QM_TEST_SHARDS, cmake/QmTest.cmake).
test-asan:
	@scripts/install-deps.sh
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@rm -f build/asan/ctest-main.xml build/asan/ctest-heavy.xml
	@ctest --preset asan -j $$(nproc) -LE 'asan-slow|heavy' $(call JUNIT,build/asan/ctest-main.xml) \
		&& ctest --preset asan -j 1 -L heavy -LE asan-slow $(call JUNIT,build/asan/ctest-heavy.xml); \
		status=$$?; scripts/skip-summary.py build/asan/ctest-main.xml build/asan/ctest-heavy.xml; exit $$status

# The tests of the suites marked threaded under ThreadSanitizer: each suite whose tests run code
# on more than one thread says so beside its tests (QM_THREADED_SUITE, tests/support/threadedsuites.h),
# and the other builds fail a test that starts a thread of ours in a suite not marked. Only the
# test programs that hold marked suites are built (scripts/threaded-tests.sh finds them in the
# programs' sources); each test is a ctest entry of its own (no shards).
# Those labelled asan-slow are left out, as under AddressSanitizer (tests/asanslow.cmake).
test-tsan:
	@scripts/install-deps.sh
	@cmake --preset tsan -DQM_TEST_SHARDS=OFF >/dev/null
	@programs=$$(scripts/threaded-tests.sh build/tsan programs) && cmake --build --preset tsan --target $$programs
	@rm -f build/tsan/ctest-threads.xml
	@ctest --preset tsan -j $$(nproc) -R "$$(scripts/threaded-tests.sh build/tsan regex)" -LE asan-slow --no-tests=error \
		$(call JUNIT,build/tsan/ctest-threads.xml); \
		status=$$?; scripts/skip-summary.py build/tsan/ctest-threads.xml; exit $$status

# The fuzz targets (fuzz/<name>_fuzzer.cpp, seed corpus fuzz/corpus/<name>) and the runs each gets
# in `make fuzz-short`: the loaders, every codec's reader called directly, the read-then-write round
# trip, the EXIF and IPTC injection into JPEG, the TIFF page editor's read-modify-write and the
# parameter record's stored form, the view's layers files and selection records, the metafile
# player, the AVI, MP4 and FLV readers, the codecs' picture order reader, the camera RAW decoders on files of their cameras' sizes, and the vector
# objects' file, clipboard data and DXF import, the platform picture's BMP reader, and the memo's
# clipboard data and code page. The codec
# and round-trip targets also start from the loaders' seeds.
FUZZ_TARGETS ?= load codec roundtrip inject tiffedit params view_streams metafile avi mp4 flv pictureorder rawdecode vector picture memoclip
FUZZ_RUNS_load ?= 40000
FUZZ_RUNS_codec ?= 6000
FUZZ_RUNS_roundtrip ?= 1200
FUZZ_RUNS_inject ?= 4000
FUZZ_RUNS_tiffedit ?= 100000
FUZZ_RUNS_params ?= 100000
FUZZ_RUNS_view_streams ?= 20000
FUZZ_RUNS_metafile ?= 10000
FUZZ_RUNS_avi ?= 100000
FUZZ_RUNS_mp4 ?= 100000
FUZZ_RUNS_flv ?= 50000
FUZZ_RUNS_pictureorder ?= 100000
FUZZ_RUNS_vector ?= 8000
FUZZ_SEEDS_metafile := ../../tests/data/hostile/metafile
FUZZ_RUNS_rawdecode ?= 400
FUZZ_RUNS_picture ?= 100000
FUZZ_RUNS_memoclip ?= 100000
FUZZ_SEEDS_memoclip := ../../tests/data/hostile/memoclip
FUZZ_SEEDS_vector := ../../tests/data/hostile/vector
FUZZ_SEEDS_avi := ../../tests/data/hostile/avi
FUZZ_SEEDS_mp4 := ../../tests/data/hostile/mp4
FUZZ_SEEDS_flv := ../../tests/data/hostile/flv
FUZZ_SEEDS_codec := ../../fuzz/corpus/load
FUZZ_SEEDS_roundtrip := ../../fuzz/corpus/load
# Camera RAW seeds of fixed, larger sizes, slow to decode: the long runs of the loaders only.
FUZZ_LONG_SEEDS_load := ../../fuzz/corpus/raw
FUZZ_OPTIONS := -rss_limit_mb=4096 -malloc_limit_mb=2048 -timeout=20 -max_len=65536

fuzz-build:
	@scripts/install-deps.sh
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan --target $(addsuffix _fuzzer,$(FUZZ_TARGETS))

# Long coverage-guided runs (clang, AddressSanitizer), one target after the other, FUZZ_SECONDS each
# (FUZZ_TARGETS=load FUZZ_SECONDS=3600 for one long run); new inputs that widen coverage go to
# build/asan/corpus/<name>, crashes to build/asan/<name>-.
FUZZ_SECONDS ?= 600
fuzz: fuzz-build
	@cd build/asan $(foreach t,$(FUZZ_TARGETS),&& mkdir -p corpus/$(t) && echo "fuzzing $(t) for $(FUZZ_SECONDS) s" \
		&& ./fuzz/$(t)_fuzzer -max_total_time=$(FUZZ_SECONDS) $(FUZZ_OPTIONS) -artifact_prefix=$(t)- \
			corpus/$(t) ../../fuzz/corpus/$(t) $(FUZZ_SEEDS_$(t)) $(FUZZ_LONG_SEEDS_$(t)))

# A short run of every target over its seed corpus for CI, with a fixed seed and a run count per
# target, FUZZ_JOBS targets at a time (about six minutes in all on one loaded core; bitmaps go to
# memory or temporary files by the free memory, so a loaded machine takes longer: each target stops
# after two minutes at most). New inputs go to a scratch folder, so the committed corpora stay as
# they are.
FUZZ_JOBS ?= $(shell n=$$(nproc); [ $$n -gt 4 ] && n=4; echo $$n)
fuzz-short: fuzz-build
	@rm -rf build/asan/short
	@$(MAKE) --no-print-directory -j $(FUZZ_JOBS) $(addprefix fuzz-short-,$(FUZZ_TARGETS))

fuzz-short-%:
	@mkdir -p build/asan/short/$*
	@cd build/asan && { ./fuzz/$*_fuzzer -seed=1 -runs=$(FUZZ_RUNS_$*) -max_total_time=120 $(FUZZ_OPTIONS) \
		-artifact_prefix=short/$*- short/$* ../../fuzz/corpus/$* $(FUZZ_SEEDS_$*) 2>short/$*.log \
		&& echo "fuzzed $*: $$(grep -h '^Done' short/$*.log)" || { tail -40 short/$*.log; false; }; }

# Every C and C++ file against .clang-format (scripts/check-format.sh), every include and library link against the order of the
# layers (scripts/check-layers.py, which reads the release build's compile commands and build.ninja), and every generated forwarding file of a library bound at its
# first use against its .symbols file (scripts/gen-lazy-binding.py).
format-check:
	@scripts/check-format.sh
	@scripts/check-layers.py
	@scripts/gen-lazy-binding.py --check

# clang-tidy's bugprone and performance checks on every C++ source of the tree and the headers of
# ours they include (scripts/check-tidy.py). A source runs again only when what the project gives
# clang-tidy to read (the source, every file of the tree it includes, its compile command,
# .clang-tidy, clang-tidy's version; not the system's headers) is
# not what this machine's cache (~/.cache/quillmark-tidy) or the committed record
# (.ci/tidy-record) holds a clean run of; any finding fails, whatever the record says.
tidy:
	@scripts/check-tidy.py

# Both checks on the working tree, then the record of every source's key in .ci/tidy-record (only
# when tidy passes): commit it with the change, so that CI on a clean checkout runs tidy only on
# what the record does not hold. After a merge or a rebase, run it again (a conflict in the record
# is resolved by running it again too).
checks-record: format-check
	@scripts/check-tidy.py --record
