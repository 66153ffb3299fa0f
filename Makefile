# Entry points; each installs missing Debian packages first (as root) through scripts/install-deps.
.PHONY: all deps test run release clean

all: test

deps:
	scripts/install-deps base tools

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	cmake --workflow --preset dev

release: deps
	cmake --preset release
	cmake --build --preset release

clean:
	rm -rf build
