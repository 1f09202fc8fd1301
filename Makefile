# Piecewise: the two commands a newcomer needs.
#   make run    build and play (a window when there is a display; otherwise a headless demo that
#               plays a puzzle and writes screenshots to out/screenshots/)
#   make test   build and run every test, in the optimised build and under the sanitizers
.PHONY: run test deps build build-asan format-check bench soak fuzz clean

PACKAGES := cmake ninja-build g++ pkg-config zip clang-format \
	libsdl2-dev libsdl2-ttf-dev libvorbis-dev libbox2d-dev libphysfs-dev \
	nlohmann-json3-dev libglm-dev libturbojpeg0-dev libexif-dev libspng-dev libpng-dev libqoi-dev zlib1g-dev libgtest-dev libbenchmark-dev fonts-dejavu-core libsqlite3-dev \
	vorbis-tools fonttools

JOBS ?= $(shell nproc)
SHOTS ?= out/screenshots
PICTURE ?= Landscapes/Birches_in_Snow.jpg

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = "0" ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

format-check: deps
	@bad=$$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror 2>&1 \
	  | grep -oE '^[^: ]+\.(cpp|h):[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u); \
	if [ -n "$$bad" ]; then echo "Not formatted (run clang-format -i on them):"; echo "$$bad"; exit 1; fi; \
	echo "Formatting: ok"

test: build build-asan
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --preset release
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=1 ctest --preset asan
	@$(MAKE) --no-print-directory format-check

run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  ./build/release/app/piecewise $(if $(filter command line,$(origin PICTURE)),--picture $(PICTURE)); \
	else \
	  mkdir -p $(SHOTS); \
	  ./build/release/app/piecewise --headless --demo $(SHOTS) --picture $(PICTURE) && \
	  echo "Screenshots written to $(SHOTS)/"; \
	fi

bench: build
	./build/release/bench/piecewise_bench

# A long robustness run: random touches over every scene, invariants checked after each frame.
SOAK_FRAMES ?= 100000
SOAK_SEED ?= 1
soak: build
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy PIECEWISE_SOAK_FRAMES=$(SOAK_FRAMES) \
	  PIECEWISE_SOAK_SEED=$(SOAK_SEED) ./build/release/tests/game_tests --gtest_filter='Monkey.Random*'

# Fuzzing: each target of fuzz/ runs FUZZ_SECONDS under libFuzzer (clang, its own build folder),
# starting from its seed corpus; new inputs go to build/fuzz/corpus/<target>/, crashes to
# build/fuzz/crashes/. Add a crash input to fuzz/corpus/<target>/ so the tests keep replaying it.
# fuzz/<target>.dict, when there is one, gives the fuzzer the words of the target's format.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(patsubst fuzz/fuzz_%.cpp,%,$(filter-out fuzz/fuzz_support.cpp,$(wildcard fuzz/fuzz_*.cpp)))
fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$t build/fuzz/crashes/$$t; \
	  dict=""; if [ -f fuzz/$$t.dict ]; then dict="-dict=fuzz/$$t.dict"; fi; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./build/fuzz/fuzz/fuzz_$$t $$dict \
	    -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=3072 -timeout=20 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/crashes/$$t/ build/fuzz/corpus/$$t fuzz/corpus/$$t; \
	done

clean:
	rm -rf build out
