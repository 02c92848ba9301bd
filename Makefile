# A thin front for CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build run test sanitize bench format install uninstall clean

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash examples/run_demo.sh $(BUILD)/grpsift

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGRPSIFT_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)/grpsift

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Takes the same PREFIX and DESTDIR as install.
uninstall: build
	DESTDIR=$(DESTDIR) bash tools/uninstall.sh $(BUILD) $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
