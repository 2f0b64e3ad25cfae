# The two set-up commands of the README: `make test` and `make run`.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
DEMO_IMAGE = $(BUILD)/demo/demo.img

.PHONY: setup configure build test run demo asan-test tsan-test fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(DEMO_IMAGE): scripts/make-demo-image
	mkdir -p $(dir $@)
	bash scripts/make-demo-image $@

# The main job: the workbench with the demo image opened. Without a display
# (ferrox-gui exits with status 3) the command-line walk-through runs instead.
run: build $(DEMO_IMAGE)
	@if [ -x $(BUILD)/ui/ferrox-gui ]; then $(BUILD)/ui/ferrox-gui $(DEMO_IMAGE); s=$$?; else s=3; fi; \
	if [ $$s -eq 3 ]; then echo "No display: running the command-line walk-through instead."; \
	  bash scripts/demo $(BUILD)/cli/ferrox $(DEMO_IMAGE); else exit $$s; fi

# A headless walk-through with the command-line front end.
demo: build $(DEMO_IMAGE)
	bash scripts/demo $(BUILD)/cli/ferrox $(DEMO_IMAGE)

# The engine tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
asan-test: setup
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DFERROX_SANITIZE=ON -DFERROX_BUILD_GUI=OFF -DFERROX_BUILD_BENCH=OFF -DFERROX_FUZZ=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -L engine

# The tests where threads share a volume under ThreadSanitizer: workers
# reading sources while the lists' thread opens and closes them, the tree
# build's parallel decode and the export's writer threads (only the
# engine's present and extfs tests are built).
tsan-test: setup
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFERROX_TSAN=ON -DFERROX_BUILD_GUI=OFF -DFERROX_BUILD_CLI=OFF -DFERROX_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target ferrox_present_tests ferrox_extfs_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure \
	  -R 'SourceClose\.|ParallelDecode|ParallelWalk|ParallelExport'

# Runs each fuzz target for FUZZ_SECONDS (built by asan-test).
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/run-fuzzers $(ASAN_BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
