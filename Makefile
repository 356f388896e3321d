# The two commands of the README, and a few more for developers.
#   make run    builds Quorvane and starts a local session on examples/
#   make test   builds everything and runs every test
#   make door   builds the door alone, for installing it
#   make deb    builds the Debian package
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: configure run test build door deb sanitize release bench clean

configure:
	@scripts/bootstrap.sh
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The door alone, optimised and without tests or benchmarks: a C++ compiler,
# CMake, pkg-config and ncursesw are all it needs.
door:
	@scripts/bootstrap.sh door
	@cmake -S . -B $(BUILD)-door -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DQUORVANE_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD)-door -j $(JOBS)
	@echo "Built $(BUILD)-door/quorvane; install it with: sudo cmake --install $(BUILD)-door --strip"

# build-deb/quorvane_<version>_<arch>.deb, built with Debian's hardening flags.
deb:
	@scripts/bootstrap.sh deb
	@cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DQUORVANE_BENCHMARKS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) \
	    $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)" \
	  >/dev/null
	@cmake --build $(BUILD)-deb -j $(JOBS)
	@cd $(BUILD)-deb && cpack -G DEB >/dev/null && ls -1 $$PWD/quorvane_*.deb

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
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-release $(BUILD)-door $(BUILD)-deb
