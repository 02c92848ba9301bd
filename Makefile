# A thin front for CMake.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TIDY_BUILD ?= build-tidy
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: build run test sanitize bench format tidy install uninstall deb clean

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

# clang-tidy with the checks of .clang-tidy over the whole tree (tools/tidy.sh);
# fails on a finding. Not run by test or CI: it takes minutes, and what it
# finds changes with its version.
tidy:
	bash tools/tidy.sh $(TIDY_BUILD)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# Takes the same PREFIX and DESTDIR as install.
uninstall: build
	DESTDIR=$(DESTDIR) bash tools/uninstall.sh $(BUILD) $(PREFIX)

# The Debian package, as dpkg-buildpackage -us -uc -b builds it (the fast
# tests included; DEB_BUILD_OPTIONS=nocheck skips them), with the tree
# cleaned again afterwards. dpkg-buildpackage writes into the parent
# directory; the package and its .changes and .buildinfo are moved from
# there into $(BUILD)/deb.
deb:
	dpkg-buildpackage -us -uc -b --post-clean -j$(JOBS)
	bash tools/collect_package.sh .. $(BUILD)/deb

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TIDY_BUILD)
