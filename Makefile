# The two commands of the README, and a few more for developers.
#   make run    builds Quorvane and starts a local session on examples/
#   make test   builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build sanitize bench clean

build:
	@scripts/bootstrap.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The example BBS tree is copied first, so a run never changes examples/.
run: build
	@rm -rf $(BUILD)/example-run && cp -r examples $(BUILD)/example-run
	@cd $(BUILD)/example-run && ../quorvane door.cfg

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	@scripts/bootstrap.sh
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
	  -DQUORVANE_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ctest --output-on-failure -j $(JOBS)

bench: build
	@$(BUILD)/bench/quorvane_bench

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize
