# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, in four components that become the Debian packages:
# runtime (the library and its private libraries), development (headers, CMake package,
# pkg-config file, Designer plugin), qml (the QML module) and tools (visu, Demoshell, the
# desktop files, manual pages). install() lines elsewhere without a COMPONENT belong to tools.
include(CMakePackageConfigHelpers)

set(VISU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Visualization)

install(TARGETS Visualization EXPORT VisualizationTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
# A host and the component libraries it loads share these; nothing outside links them.
install(TARGETS visu_host visu_mixer
  LIBRARY DESTINATION ${VISU_INSTALL_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(TARGETS visu Demoshell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/visualization ${VISU_GENERATED_INCLUDE_DIR}/visualization
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT VisualizationTargets NAMESPACE Visualization::
  DESTINATION ${VISU_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VisualizationConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VisualizationConfig.cmake INSTALL_DESTINATION ${VISU_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VisualizationConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VisualizationConfig.cmake
  ${PROJECT_BINARY_DIR}/VisualizationConfigVersion.cmake
  DESTINATION ${VISU_INSTALL_CMAKEDIR} COMPONENT development)

# The prefix is the one installed to, written in when installing (`cmake --install --prefix`
# may name another than the build's), so the file has the plain form pkg-config expects: a
# prefix of /usr gives an include folder of /usr/include, which it leaves out of --cflags.
set(VISU_PC_PREFIX @VISU_PC_PREFIX@)
configure_file(${CMAKE_CURRENT_LIST_DIR}/visualization.pc.in
  ${PROJECT_BINARY_DIR}/visualization.pc.in @ONLY)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/visualization.pc.in\" pc)
  string(REPLACE \"@VISU_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/pkgconfig/visualization.pc\" \"\${pc}\")"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/visualization.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
