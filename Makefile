# The two commands a player or a developer needs: `make run` and `make test`.
# Both install whatever Debian packages are missing first.

DEBIAN_PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev \
                   libbenchmark-dev libx11-dev xvfb xdotool xauth clang libclang-rt-14-dev
BUILD_DIR := build
DATA_DIR := $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/zuzu
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps bench clean images fonts

deps:
	@missing=""; \
	for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update && $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	@sh tools/install-game.sh "$(BUILD_DIR)/game" "$(DATA_DIR)"
	cd "$(DATA_DIR)" && exec "$(CURDIR)/$(BUILD_DIR)/zuzu" $(ARGS)

FUZZ_SECONDS ?= 60

# Every test, then every test again under the address and undefined-behaviour
# sanitizers, then the fuzzers for a bounded time.
test: build
	ctest --preset default -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	sh tests/fuzz/run-fuzzers.sh build-fuzz $(BUILD_DIR)/game $(FUZZ_SECONDS)

bench: build
	cmake --build --preset default --target zuzu-bench -j $(JOBS)
	xvfb-run -a -s "-screen 0 2048x1536x24" $(BUILD_DIR)/bench/zuzu-bench
	sh bench/frame-probe.sh $(BUILD_DIR)

images: build
	cmake --build --preset default --target track-images

# Regenerates src/platform/font_data.cpp from Debian's fonts-pc (not needed to build).
fonts: build
	sh tools/make-fonts.sh "$(BUILD_DIR)"

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
