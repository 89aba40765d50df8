# SPDX-License-Identifier: MIT
# `make package`: Debian packages from the five install components, built with
# CMAKE_INSTALL_PREFIX=/usr and VISU_DEBIAN_PACKAGE=ON.
#   libvisualization1          the library and its private libraries (runtime)
#   libvisualization-dev       headers, CMake package, pkg-config file, Designer plugin
#                              (development)
#   qml6-module-visualization  the QML module, `import Visualization` (qml)
#   visualization-tools        visu, Demoshell, its desktop files, manual pages (tools)
#   gstreamer1.0-visualization the GStreamer element visuscope (gstreamer)
# They depend on client libraries only; a sound server is at most recommended, so installing
# them never replaces the desktop's own.
option(VISU_DEBIAN_PACKAGE "Install the copyright and changelog files Debian packages carry" OFF)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME visualization)
set(CPACK_PACKAGE_VENDOR "The Visualization developers")
set(CPACK_PACKAGE_CONTACT "Visualization developers <dev@visualization.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(VISU_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development qml tools gstreamer)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/platform/host ${PROJECT_BINARY_DIR}/platform/mixer ${PROJECT_BINARY_DIR}/control)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvisualization1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
# The shlibs file, and the trigger that runs ldconfig once for all packages installed together.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "sound-level visualizer control for Qt (library)
The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.
This package holds the shared library with the control, its property pages
and the typed Qt widget.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvisualization-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "sound-level visualizer control for Qt (development files)
The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.
This package holds the headers, the CMake package for
find_package(Visualization), the pkg-config file and the Qt Designer plugin.")

set(CPACK_DEBIAN_QML_PACKAGE_NAME qml6-module-visualization)
set(CPACK_DEBIAN_QML_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_QML_DEPENDS runtime)
set(CPACK_COMPONENT_QML_DESCRIPTION "sound-level visualizer control for Qt (QML module)
The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.
This package holds the QML type Visu, for import Visualization.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME visualization-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
# Plug-ins Qt loads at run time, which the libraries' dependencies do not show: the window
# icon's SVG engine, and the native platform on Wayland desktops.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "sound-level visualizer control for Qt (demo and tool)
The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.
This package holds Demoshell, a window to try the control's looks, and visu,
the command-line companion that registers the control, prints the live meter
and runs a control headlessly.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-visualization)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "sound-level visualizer control for Qt (GStreamer element)
The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.
This package holds the GStreamer element visuscope, a visualization that
players and pipelines can put after any sound.")

if(VISU_DEBIAN_PACKAGE)
  # Debian's machine-readable copyright format around the licence text.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE VISU_LICENSE)
  string(REGEX REPLACE "\n$" "" VISU_LICENSE "${VISU_LICENSE}")
  string(REGEX REPLACE "\n\n" "\n.\n" VISU_LICENSE "${VISU_LICENSE}")
  string(REGEX REPLACE "\n" "\n " VISU_LICENSE "${VISU_LICENSE}")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Visualization\n\n"
    "Files: *\nCopyright: 2026 The Visualization developers\nLicense: MIT\n ${VISU_LICENSE}\n")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
    ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
  add_custom_target(visu_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  foreach(component RUNTIME DEVELOPMENT QML TOOLS GSTREAMER)
    string(TOLOWER ${component} name)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}
      COMPONENT ${name})
  endforeach()
endif()

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/compress-manpages.cmake)

include(CPack)
