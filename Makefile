# Entry points for a fresh Debian 12 machine; see README.md.
#   make         install what is missing, build the server at build/tarvik (Release)
#   make test    build everything with AddressSanitizer + UndefinedBehaviorSanitizer and run all tests,
#                the VS Code one on the package of `make vsix` in code-server (scripts/install-vscode-e2e.sh)
#   make bench   build the benchmarks (Release) into build/
#   make tsan    build the threaded tests (server, protocol, many-document analysis, command
#                line) with ThreadSanitizer and run them
#   make lint    clang-tidy over every source file (the repository's .clang-tidy); a finding fails
#   make fuzz    build the libFuzzer targets with clang into build-fuzz/
#   make install install build/tarvik and its manual page below PREFIX (default /usr/local)
#   make vsix    test, bundle and package the VS Code extension with the stripped server inside, as the
#                linux-x64 platform package build/tarvik-linux-x64.vsix

MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build install test tsan lint bench fuzz vsix clean

all: build

build:
	@ts=$$(scripts/bootstrap.sh | tail -n 1) && \
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build -j $(JOBS) --target tarvik

install: build
	cmake --build build -j $(JOBS) --target tarvik_man
	cmake --install build --prefix "$(PREFIX)"

test: vsix
	@ts=$$(scripts/bootstrap.sh --test | tail -n 1) && \
	scripts/install-vscode-e2e.sh >/dev/null && \
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON \
	      -DTARVIK_TESTS=ON -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build-test -j $(JOBS) && \
	cd build-test && ctest -j $(JOBS) --output-on-failure --timeout 600

# Any report fails the run: halt_on_error ends the reporting process (server or test) at once.
tsan:
	@ts=$$(scripts/bootstrap.sh | tail -n 1) && \
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_TSAN=ON \
	      -DTARVIK_TESTS=ON -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build-tsan -j $(JOBS) && \
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $${TSAN_OPTIONS:-}" \
	      ctest -j $(JOBS) --output-on-failure --timeout 900

# Uses the compile commands of the test build; the analyzer target generates the one header that
# is not in the tree (the embedded catalogue).
lint:
	@ts=$$(scripts/bootstrap.sh --test --lint | tail -n 1) && \
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE=ON \
	      -DTARVIK_TESTS=ON -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build-test -j $(JOBS) --target tarvik_analyzer >/dev/null && \
	find src -name '*.cpp' | sort | xargs -P $(JOBS) -n 8 clang-tidy -p build-test --quiet \
	      --warnings-as-errors='*' 2>/dev/null
	@echo "clang-tidy: no findings"

bench:
	@ts=$$(scripts/bootstrap.sh | tail -n 1) && \
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_BENCH=ON -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build -j $(JOBS)

fuzz:
	@ts=$$(scripts/bootstrap.sh --fuzz | tail -n 1) && \
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_FUZZ=ON \
	      -DTREE_SITTER_LIB_DIR="$$ts" >/dev/null && \
	cmake --build build-fuzz -j $(JOBS)

# The package is for linux-x64 and carries the Release server, stripped, as server/tarvik.
vsix: build
	cd editors/vscode && npm install --no-audit --no-fund && npm test && \
	rm -rf server && mkdir server && strip -o server/tarvik ../../build/tarvik && \
	npm run package -- --target linux-x64 --out ../../build/tarvik-linux-x64.vsix

clean:
	rm -rf build build-test build-tsan build-fuzz
