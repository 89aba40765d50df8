# SPDX-License-Identifier: MIT
# The installed face of libVisualization: version, export macro, public include folders, the
# internal libraries' visibility and include root, and the typed widget's objects.
#
# What the widget side does to be exported and installed:
# - widget/CMakeLists.txt defines an OBJECT library `visu_widget` with the widget's sources
#   (AUTOMOC on), linking what it uses (visu_control, visu_qt, visu_mixer, Qt6::Widgets). The
#   objects are linked into the Visualization shared library below; nothing else links them.
# - Public classes are declared in include/visualization/*.h with VISUALIZATION_EXPORT from
#   <visualization/visualization_export.h>; everything else stays hidden. Public headers include
#   only Qt and other <visualization/...> headers, never the internal ones.
# - The Designer plugin and the QML module are separate MODULE libraries that link
#   Visualization and install themselves into ${VISU_INSTALL_QT_PLUGINDIR}/designer
#   (COMPONENT development) and ${VISU_INSTALL_QML_DIR}/Visualization (COMPONENT qml).
include(GenerateExportHeader)

set(VISU_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

generate_export_header(Visualization
  BASE_NAME VISUALIZATION
  EXPORT_FILE_NAME ${VISU_GENERATED_INCLUDE_DIR}/visualization/visualization_export.h)
configure_file(${CMAKE_CURRENT_LIST_DIR}/visualization_version.h.in
  ${VISU_GENERATED_INCLUDE_DIR}/visualization/visualization_version.h @ONLY)

set_target_properties(Visualization PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME Visualization
  INSTALL_RPATH "$ORIGIN/visualization")
target_include_directories(Visualization PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${VISU_GENERATED_INCLUDE_DIR}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(Visualization PUBLIC Qt6::Widgets)

# Internal code includes its headers from the source root ("platform/host/Registry.h"). The
# internal shared libraries carry the package's version in their names too, so a program is
# never run with another release's private libraries beside it.
foreach(internal visu_host visu_mixer)
  target_include_directories(${internal} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  set_target_properties(${internal} PROPERTIES
    CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION})
endforeach()

if(TARGET visu_widget)
  target_include_directories(visu_widget PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${VISU_GENERATED_INCLUDE_DIR}>)
  # Its objects are part of the shared library, so its exports are the library's.
  target_compile_definitions(visu_widget PRIVATE Visualization_EXPORTS)
  target_link_libraries(Visualization PRIVATE visu_widget)
endif()
