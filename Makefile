# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands a player or a developer needs: `make run` and `make test`.
# Both install whatever Debian packages are missing first. `make install` and
# `make deb` put the game where a player or a packager expects it.

# What building and playing needs; `make test` adds the rest. HTTP and JSON send
# laps to a world board.
DEBIAN_PACKAGES := cmake g++ make pkg-config libsdl2-dev libpng-dev libgif-dev libx11-dev libxext-dev \
                   libcpp-httplib-dev nlohmann-json3-dev
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool xauth clang \
                 libclang-rt-14-dev desktop-file-utils appstream man-db groff-base lintian \
                 python3-debian x11-utils dex
# The Debian package's dependencies are worked out by dpkg-shlibdeps, which needs file.
DEB_PACKAGES := dpkg-dev file
# The browser build needs Debian's emscripten (its JavaScript tools need
# node-acorn), its tests Debian's chromium.
WEB_PACKAGES := emscripten node-acorn chromium python3
# Test helpers Debian does not package come from the npm registry, pinned in
# tests/npm/, installed into the build tree.
NPM_PACKAGES := nodejs
# The world board's server (zuzu-board): its two databases, SHA-256 (HTTP and
# JSON come with playing); make deb builds its package with them. Its tests add
# a PostgreSQL 15 server (pg_virtualenv), a load tool, and systemd-analyze to
# check its unit.
BOARD_BUILD_PACKAGES := libsqlite3-dev libpq-dev libssl-dev
BOARD_PACKAGES := $(BOARD_BUILD_PACKAGES) postgresql-15 postgresql-common wrk systemd
BUILD_DIR := build
DEB_DIR := build-deb
RELEASE_DIR := build-release
WEB_DIR := build-web
WEB_PORT ?= 8000
BOARD_PORT ?= 8080
# Emscripten's tools find acorn through NODE_PATH, whatever node is first on PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
PREFIX ?= /usr/local
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: board-serve bench-board run test build deps test-deps deb-deps web-deps npm-deps install-packages web web-serve bench bench-web clean \
        images fonts install deb gifs mutants

deps:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(DEBIAN_PACKAGES)"

test-deps:
	@$(MAKE) --no-print-directory install-packages \
	  PACKAGES="$(DEBIAN_PACKAGES) $(TEST_PACKAGES) $(DEB_PACKAGES) $(WEB_PACKAGES) $(NPM_PACKAGES) \
	            $(BOARD_PACKAGES)"

deb-deps:
	@$(MAKE) --no-print-directory install-packages \
	  PACKAGES="$(DEBIAN_PACKAGES) $(DEB_PACKAGES) $(BOARD_BUILD_PACKAGES)"

web-deps:
	@$(MAKE) --no-print-directory install-packages PACKAGES="$(WEB_PACKAGES)"

npm-deps:
	@mkdir -p $(BUILD_DIR)/npm
	@cp tests/npm/package.json tests/npm/package-lock.json $(BUILD_DIR)/npm/
	@cd $(BUILD_DIR)/npm && npm ci --no-audit --no-fund --loglevel=error

install-packages:
	@missing=""; \
	for p in $(PACKAGES); do \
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

# The game's own targets, all that installing it needs and nothing of the tests
# or the benchmarks, quietly: only the compiler's warnings and errors show.
.PHONY: game
game: deps
	@echo "Building the game in $(BUILD_DIR)/"
	@cmake --preset default >/dev/null
	@cmake --build --preset default --target game -j $(JOBS) >/dev/null

# Installed into the build tree and started from here, the game plays in the
# player's data folder like an installed one: courses brought up to date, score
# files kept.
run: game
	@cmake --install $(BUILD_DIR) --prefix "$(CURDIR)/$(BUILD_DIR)/stage" >/dev/null
	@echo "Starting $(BUILD_DIR)/stage/bin/zuzu"
	@exec "$(BUILD_DIR)/stage/bin/zuzu" $(ARGS)

# A Release build of the game alone, in its own tree, installed stripped.
install: deps
	@echo "Building the game for release in $(RELEASE_DIR)/"
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DZUZU_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) --target game -j $(JOBS) >/dev/null
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_DIR) --prefix "$(PREFIX)" --strip

# Two Debian packages in $(DEB_DIR)/, built with Debian's hardening flags: the
# game (zuzu) and the world board's server (zuzu-board).
deb: deb-deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(DEB_DIR) -DCMAKE_BUILD_TYPE=Release -DZUZU_BUILD_TESTS=OFF -DZUZU_DEBIAN=ON \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(DEB_DIR) -j $(JOBS)
	rm -f $(DEB_DIR)/zuzu_*.deb $(DEB_DIR)/zuzu-board_*.deb
	cd $(DEB_DIR) && cpack -G DEB

# The game for a browser: build-web/ holds index.html, zuzu.js, zuzu.wasm and
# zuzu.data, all a static web host needs. The courses come from the native build.
web: build web-deps
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DZUZU_GAME_DIR="$(CURDIR)/$(BUILD_DIR)/game" \
	  -DZUZU_WEB_ICON_DIR="$(CURDIR)/$(BUILD_DIR)/dist/web-icons" >/dev/null
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j $(JOBS)

web-serve: web
	@echo "Serving the game at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends it)"
	cd $(WEB_DIR) && exec python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# A world board to try out, on this machine only, its database in the build tree;
# the browser build at /play/ when there is one.
board-serve: test-deps
	@$(MAKE) --no-print-directory build
	exec $(BUILD_DIR)/zuzu-board --listen 127.0.0.1:$(BOARD_PORT) \
	  --db sqlite:$(CURDIR)/$(BUILD_DIR)/board.sqlite --courses $(BUILD_DIR)/game \
	  $(if $(wildcard $(WEB_DIR)/index.html),--web $(WEB_DIR))

FUZZ_SECONDS ?= 60

# Every test (the web build's in headless Chromium too), then every test again
# under the address and undefined-behaviour sanitizers, then the fuzzers for a
# bounded time.
# Each step says what it is before it starts; a summary ends it, or the first
# step that fails.
STEP = sh tools/test-step.sh $(BUILD_DIR)/test-summary.txt

test: test-deps
	@$(STEP) --start
	@$(STEP) "build the game, its tools, the tests and the web page" \
	  $(MAKE) --no-print-directory build web npm-deps
	@$(STEP) "every test (build/)" env ZUZU_WEB_REQUIRED=1 ctest --preset default -j $(JOBS)
	@$(STEP) "build again with the sanitizers (build-asan/)" \
	  sh -c 'cmake --preset asan && cmake --build --preset asan -j $(JOBS)'
	@$(STEP) "every test under the sanitizers (build-asan/)" ctest --preset asan -j $(JOBS)
	@$(STEP) "build the fuzzers (build-fuzz/)" \
	  sh -c 'cmake --preset fuzz && cmake --build --preset fuzz -j $(JOBS)'
	@$(STEP) "the fuzzers, $(FUZZ_SECONDS) s each, side by side" \
	  sh tests/fuzz/run-fuzzers.sh build-fuzz $(BUILD_DIR)/game $(FUZZ_SECONDS)
	@$(STEP) "build the Debian package ($(DEB_DIR)/)" $(MAKE) --no-print-directory deb
	@$(STEP) "lintian on the packages" \
	  sh -c 'lintian --fail-on error $(DEB_DIR)/zuzu_*.deb $(DEB_DIR)/zuzu-board_*.deb'
	@$(STEP) --summary

bench: test-deps
	@$(MAKE) --no-print-directory build
	cmake --build --preset default --target zuzu-bench zuzu-bare-loop -j $(JOBS)
	xvfb-run -a -s "-screen 0 2048x1536x24" $(BUILD_DIR)/bench/zuzu-bench
	sh bench/frame-probe.sh $(BUILD_DIR)
	@$(MAKE) --no-print-directory bench-web

# The world board's figures, PostgreSQL's in a throw-away cluster; BENCH_PARTS=reading
# (or verification, submissions) runs only those.
bench-board: test-deps
	@$(MAKE) --no-print-directory build
	cmake --build --preset default --target zuzu-board-bench -j $(JOBS)
	pg_virtualenv -t sh bench/board_bench_pg.sh $(BUILD_DIR)/bench/zuzu-board-bench $(BENCH_PARTS)

# The browser page's speed as Lighthouse measures it (bench/web_lighthouse.py).
bench-web: test-deps
	@$(MAKE) --no-print-directory web npm-deps
	python3 bench/web_lighthouse.py $(WEB_DIR) $(BUILD_DIR)/npm/node_modules/.bin

# Small faults put into a copy of the game one at a time (tools/mutants.txt),
# each built in build-mutants/ and tested as CI tests, window and browser tests
# included; prints the ones no test caught. Not part of make test.
# MUTANT=WORD runs only the mutants that mention WORD, MUTANT_FROM=N and
# MUTANT_TO=N those from line N of the list on and up to line N, MUTANT_LINES=N-M,K-L
# those of these blocks; MUTANT_PARTS=K runs K copies at once, each with MUTANT_JOBS jobs.
mutants: test-deps
	MUTANT_FROM="$(MUTANT_FROM)" MUTANT_TO="$(MUTANT_TO)" MUTANT_LINES="$(MUTANT_LINES)" \
	  MUTANT_PARTS="$(MUTANT_PARTS)" python3 tools/mutants.py "$(MUTANT)"

images: build
	cmake --build --preset default --target track-images
	ZUZU_MENU_PICTURE=$(CURDIR)/docs/menu-english.png $(BUILD_DIR)/tests/zuzu_tests \
	  --gtest_filter='EnglishScreens.TheMenu' > /dev/null

# The README's moving pictures: the autopilot's recorded races on every course,
# and the second lap of three of them drawn by zuzu-replay.
GIF_COURSES := star montsa guitar
gifs: test-deps
	@$(MAKE) --no-print-directory build
	rm -rf $(BUILD_DIR)/replays && mkdir -p $(BUILD_DIR)/replays docs/laps
	ZUZU_REPLAY_OUT=$(CURDIR)/$(BUILD_DIR)/replays $(BUILD_DIR)/tests/zuzu_tests \
	  --gtest_filter='Courses/RecordedCourse.*' > /dev/null
	cp $(BUILD_DIR)/game/*.trk $(BUILD_DIR)/replays/
	for c in $(GIF_COURSES); do \
	  $(BUILD_DIR)/tools/zuzu-replay gif $(BUILD_DIR)/replays/$$c.rpl docs/laps/$$c.gif --lap 2 || exit 1; \
	done

# Regenerates src/pc/font_data.cpp from Debian's fonts-pc (not needed to build).
fonts: build
	sh tools/make-fonts.sh "$(BUILD_DIR)"

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz build-mutants $(DEB_DIR) $(WEB_DIR) $(RELEASE_DIR)
