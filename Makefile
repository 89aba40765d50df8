# SPDX-License-Identifier: MIT
# make demo      install what is missing, build what the demo runs, register the control, start
#                Demoshell
# make test      install what is missing, build, run every test
# make sentinel-check  every test again, failing if one writes into HOME or the XDG folders or
#                reaches for the user's sound server, display or session bus
# make sanitize  the unit, Qt host, widget, QML and demo tests under AddressSanitizer and
#                UndefinedBehaviorSanitizer
# make tsan      the live tests (a control, the widget and visu meter on private sound servers)
#                under ThreadSanitizer
# make fuzz      the bag-file reader and the peak link under libFuzzer (clang), FUZZ_SECONDS each
# make bench     build and run the benchmarks
# make format-check  fail when a source file is not formatted with the root .clang-format
# make bench-compare  Demoshell beside the toolkit's floor and cava on a private server and display,
#                and what a sleeping widget and Demoshell cost and how soon they wake
# make package   Debian packages (.deb) in build-package/, checked with lintian
# make package-check  the packages installed and tried in a fresh minimal Debian chroot
# make           build only

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# The sound server comes with --sound-server: the one the machine has, never a second one.
PACKAGES = cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev locales qt6-base-dev libpulse-dev zlib1g-dev xvfb xauth xdotool imagemagick fonts-wine weston qt6-wayland
# The typed widget: its Designer plugin and its QML module; the qml runtime for the README's
# QML snippet.
PACKAGES += qt6-tools-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-window \
  qml6-module-qtqml-workerscript qml-qt6
# visu render: sound files in, GIF and video out, and what its test generates and checks with
PACKAGES += libsndfile1-dev libgif-dev sox ffmpeg
# The GStreamer element, and the plugins its tests build pipelines from (WAV, decodebin, playbin)
PACKAGES += libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
# The spectrum band source: KISS FFT's float variant (BSD-3-Clause).
PACKAGES += libkissfft-dev

FUZZ_PACKAGES = clang libclang-rt-14-dev
# The desktop files' validators; the SVG icon engine for the window icon.
PACKAGES += desktop-file-utils appstream libqt6svg6
DEMO_PACKAGES = xvfb xauth imagemagick fonts-wine weston qt6-wayland

.PHONY: all deps configure build test package package-check sentinel-check demo sanitize tsan fuzz bench bench-compare format format-check clean

all: build

deps:
	@scripts/install-deps.sh --sound-server $(PACKAGES)

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sentinel-check: build
	scripts/sentinel-check.sh $(BUILD) $(JOBS)

# The library with its pages, Demoshell, and visu to register the library and play the test
# signal: about half of what `make build` compiles, none of the tests or benchmarks.
DEMO_TARGETS = Visualization Demoshell visu
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@scripts/install-deps.sh $(DEMO_PACKAGES)
	scripts/demo.sh $(BUILD)

$(SANITIZE_BUILD)/build.ninja: | deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVISU_SANITIZE=ON \
	  -DVISU_BENCHMARKS=OFF

# The Qt side too: the host, the embedding widget, the typed widget and its QML item, the pages
# and the demo's window, all on the offscreen platform. Qt and the font and graphics libraries
# under it keep caches for the life of the process, which the leak checker is told about.
SANITIZE_TARGETS = visu_unit_tests visu visu_qt_tests visu_widget_tests visu_pages_tests \
  visu_demo_tests visu_caption_fit_tests visu_hidpi_tests visu_example_widget visu_example_qml
sanitize: $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-qt.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L 'unit|qt|widget'

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISU_TSAN=ON \
	  -DVISU_BENCHMARKS=OFF

# The sound client library is not built with ThreadSanitizer and recycles its buffers through
# process-wide lock-free lists: with two connections on two threads (the widget's meter and its
# watch of what plays) the library's own copies into a buffer the other thread gave back read
# as races. ignore_noninstrumented_modules leaves out what the library itself touches; every
# access of our own code is still checked.
tsan: $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target visu_integration_tests visu_widget_tests visu
	cd $(TSAN_BUILD) && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1 \
	  ctest --output-on-failure -j $(JOBS) -R 'Live|PulseMeter|VisuMeter|VisuWidgetSink'

$(FUZZ_BUILD)/build.ninja: | deps
	@scripts/install-deps.sh $(FUZZ_PACKAGES)
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISU_BENCHMARKS=OFF

# New inputs go to the build folder's corpus; the committed seeds stay as they are.
fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target visu_fuzz_bagfile visu_fuzz_peaklink
	mkdir -p $(FUZZ_BUILD)/corpus/bagfile $(FUZZ_BUILD)/corpus/peaklink $(FUZZ_BUILD)/artifacts
	$(FUZZ_BUILD)/fuzz/visu_fuzz_bagfile -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/corpus/bagfile fuzz/corpus/bagfile
	$(FUZZ_BUILD)/fuzz/visu_fuzz_peaklink -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/artifacts/ $(FUZZ_BUILD)/corpus/peaklink fuzz/corpus/peaklink

BENCH_FLAGS = --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
bench: build
	$(BUILD)/bench/visu_bench_bands $(BENCH_FLAGS)
	$(BUILD)/bench/visu_bench_raster $(BENCH_FLAGS)
	$(BUILD)/bench/visu_bench_frames $(BENCH_FLAGS)
	$(BUILD)/bench/visu_bench_render $(BENCH_FLAGS)
	$(BUILD)/bench/visu_bench_spectrum $(BENCH_FLAGS)

COMPARE_PACKAGES = cava tmux bc
bench-compare: build
	@scripts/install-deps.sh $(COMPARE_PACKAGES)
	bench/compare.sh $(BUILD)

# A release build for /usr without the tests, packaged by CPack, then checked by lintian.
PACKAGE_BUILD ?= build-package
PACKAGE_PACKAGES = dpkg-dev file lintian
$(PACKAGE_BUILD)/build.ninja: | deps
	@scripts/install-deps.sh $(PACKAGE_PACKAGES)
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_TESTING=OFF -DVISU_DEBIAN_PACKAGE=ON

package: $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --display-info --fail-on error,warning,info --suppress-tags initial-upload-closes-no-bugs \
	  $(PACKAGE_BUILD)/*.deb
	@ls $(PACKAGE_BUILD)/*.deb

# A chroot under $(PACKAGE_BUILD)/, removed after; skipped without root (or sudo) or mirror.
PACKAGE_CHECK_PACKAGES = debootstrap wget
package-check: package
	@scripts/install-deps.sh $(PACKAGE_CHECK_PACKAGES)
	scripts/package-check.sh $(PACKAGE_BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	@scripts/install-deps.sh clang-format
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
