# Front door. `make run` builds and runs rankfreq on the bundled sample;
# `make test` builds and runs every test. Both first install what a fresh machine lacks.
BUILD     ?= build
JOBS      ?= $(shell nproc)
CMAKE_GEN  = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
SCRATCH   ?= $(BUILD)/run

.PHONY: setup build run test bench fuzz clean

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

bench: build
	bench/run.sh $(BUILD)

fuzz: setup
	scripts/fuzz.sh

clean:
	rm -rf $(BUILD)
