# Front door. `make run` builds and runs rankfreq on the bundled sample;
# `make test` builds and runs every test. Both first install what a fresh machine lacks.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN  = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
SCRATCH   ?= $(BUILD)/run

# `make sanitize` builds and runs the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own; the first report
# of either ends the test that met it.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_ENV    = ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# `make tsan` builds the engines' tests under ThreadSanitizer in a build
# directory of its own and runs those of the I/O floor, the table and the
# index engines, where the worker threads are; the first race reported ends
# the run.
TSAN_BUILD ?= build-tsan
TSAN_TESTS  = io_tests table_tests index_tests
TSAN_ENV    = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: setup build run test sanitize tsan bench fuzz clean

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja:
	$(CMAKE_GEN)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p $(SCRATCH)
	@cp examples/cr.dbf $(SCRATCH)/cr.dbf
	@cd $(SCRATCH) && $(abspath $(BUILD))/rankfreq; status=$$?; \
	  echo; echo "(exit code $$status; files are in $(SCRATCH))"; exit $$status

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRANKFREQ_SANITIZE=ON

sanitize: setup $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRANKFREQ_TSAN=ON

tsan: setup $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && for t in $(TSAN_TESTS); do $(TSAN_ENV) tests/$$t || exit 1; done

bench: build
	bench/run.sh $(BUILD)

fuzz: setup
	scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD)
