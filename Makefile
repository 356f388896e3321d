# The two commands of the README, and a few more for developers.
#   make run    builds Quorvane and starts a local session on examples/
#   make test   builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: configure run test build sanitize release bench clean

configure:
	@scripts/bootstrap.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the door alone. The example BBS tree is copied first, so a run never
# changes examples/.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane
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

# Release with the hardening flags distributions add: it must build without
# warnings (-Werror) too. Built only; the tests above ran the same code.
release:
	@scripts/bootstrap.sh
	@cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)

bench: build
	@$(BUILD)/bench/quorvane_bench

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-release
