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

.PHONY: setup build run test sanitize bench fuzz clean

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

bench: build
	bench/run.sh $(BUILD)

fuzz: setup
	scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
