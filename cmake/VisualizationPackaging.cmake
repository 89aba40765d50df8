# SPDX-License-Identifier: MIT
# `make package`: Debian packages from the install components, built with
# CMAKE_INSTALL_PREFIX=/usr and VISU_DEBIAN_PACKAGE=ON.
#   libvisualization1          the library and its private libraries (runtime)
#   libvisualization-dev       headers, CMake package, pkg-config file, Designer plugin
#                              (development)
#   qml6-module-visualization  the QML module, `import Visualization` (qml)
#   visualization-tools        visu, Demoshell, its desktop files, manual pages (tools)
#   gstreamer1.0-visualization the GStreamer element visuscope (gstreamer)
# They depend on client libraries only; a sound server is at most recommended, so installing
# them never replaces the desktop's own.
#
# One more package is one more component: add it to VISU_PACKAGE_COMPONENTS and set its
# CPACK_DEBIAN_<COMPONENT>_PACKAGE_NAME and _SECTION, CPACK_COMPONENT_<COMPONENT>_DESCRIPTION
# (a summary line, then ${VISU_PACKAGE_ABOUT} and what it holds) and, for a package that uses
# the library, CPACK_COMPONENT_<COMPONENT>_DEPENDS runtime. Its copyright and changelog files,
# stripping and the package checks come with the list.
set(VISU_PACKAGE_COMPONENTS runtime development qml tools gstreamer)
set(VISU_PACKAGE_ABOUT "The Visu control reads the peak level of the sound card's output every 20 ms
and draws it as spectrum bars, oscilloscopes, a sonar, a room or a curve.")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME visualization)
set(CPACK_PACKAGE_VENDOR "The Visualization developers")
set(CPACK_PACKAGE_CONTACT "Visualization developers <dev@visualization.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(VISU_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${VISU_PACKAGE_COMPONENTS})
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
# The control files of the library's package:
# - shlibs and symbols for the public library only; the private ones are used by this
#   source's packages alone, which depend on this exact version anyway;
# - symbols made from cmake/debian/libvisualization1.symbols by dpkg-gensymbols when the
#   package is staged: a symbol that disappeared fails the build (it would need a new soname),
#   a new one is recorded with this version;
# - the trigger that runs ldconfig once for all packages installed together. CPack would also
#   write postinst and postrm scripts calling ldconfig themselves unless the control files
#   include scripts of those names; naming files that do not exist stops that and adds none.
set(VISU_DEBIAN_CONTROL ${PROJECT_BINARY_DIR}/debian/runtime)
get_target_property(VISU_LIBRARY_SOVERSION Visualization SOVERSION)
file(WRITE ${VISU_DEBIAN_CONTROL}/shlibs
  "libVisualization ${VISU_LIBRARY_SOVERSION} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
file(WRITE ${VISU_DEBIAN_CONTROL}/triggers "activate-noawait ldconfig\n")
file(REMOVE ${VISU_DEBIAN_CONTROL}/postinst ${VISU_DEBIAN_CONTROL}/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${VISU_DEBIAN_CONTROL}/shlibs
  ${VISU_DEBIAN_CONTROL}/symbols ${VISU_DEBIAN_CONTROL}/triggers ${VISU_DEBIAN_CONTROL}/postinst
  ${VISU_DEBIAN_CONTROL}/postrm)
find_program(VISU_DPKG_GENSYMBOLS dpkg-gensymbols)
set(CPACK_VISU_GENSYMBOLS ${VISU_DPKG_GENSYMBOLS})
set(CPACK_VISU_SYMBOLS_IN ${CMAKE_CURRENT_LIST_DIR}/debian/libvisualization1.symbols)
set(CPACK_VISU_SYMBOLS_OUT ${VISU_DEBIAN_CONTROL}/symbols)
set(CPACK_VISU_RUNTIME_PACKAGE ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "sound-level visualizer control for Qt (library)
${VISU_PACKAGE_ABOUT}
This package holds the shared library with the control, its property pages
and the typed Qt widget.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvisualization-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "sound-level visualizer control for Qt (development files)
${VISU_PACKAGE_ABOUT}
This package holds the headers, the CMake package for
find_package(Visualization), the pkg-config file and the Qt Designer plugin.")

set(CPACK_DEBIAN_QML_PACKAGE_NAME qml6-module-visualization)
set(CPACK_DEBIAN_QML_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_QML_DEPENDS runtime)
set(CPACK_COMPONENT_QML_DESCRIPTION "sound-level visualizer control for Qt (QML module)
${VISU_PACKAGE_ABOUT}
This package holds the QML type Visu, for import Visualization.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME visualization-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
# A plug-in Qt loads at run time, which the libraries' dependencies do not show: the window
# icon's SVG engine.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libqt6svg6")
# Recommended: the native platform on Wayland desktops, the encoder `visu render` writes MP4
# with, and the face Demoshell's window was laid out for (it falls back to a condensed one).
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "qt6-wayland, ffmpeg, fonts-wine")
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "sound-level visualizer control for Qt (demo and tool)
${VISU_PACKAGE_ABOUT}
This package holds Demoshell, a window to try the control's looks, and visu,
the command-line companion that registers the control, prints the live meter
and runs a control headlessly.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-visualization)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_GSTREAMER_DEPENDS runtime)
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "sound-level visualizer control for Qt (GStreamer element)
${VISU_PACKAGE_ABOUT}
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
  foreach(name IN LISTS VISU_PACKAGE_COMPONENTS)
    string(TOUPPER ${name} component)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}
      COMPONENT ${name})
  endforeach()
endif()

# Run between staging and packing, in this order.
set(CPACK_VISU_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/compress-manpages.cmake
  ${CMAKE_CURRENT_LIST_DIR}/debian/strip-notes.cmake ${CMAKE_CURRENT_LIST_DIR}/debian/symbols.cmake)

include(CPack)
