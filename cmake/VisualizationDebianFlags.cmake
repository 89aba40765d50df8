# SPDX-License-Identifier: MIT
# A package build compiles and links every binary with the flags a Debian package build gets from
# dpkg-buildflags: fortified functions, stack protector, read-only relocations and immediate
# binding. DEB_BUILD_MAINT_OPTIONS from the environment wins; without it all hardening is on,
# since bind-now is not among dpkg's defaults. Included before any target is made.
if(NOT VISU_DEBIAN_PACKAGE)
  return()
endif()
find_program(VISU_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(VISU_DEB_BUILD_MAINT_OPTIONS "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(VISU_DEB_BUILD_MAINT_OPTIONS "hardening=+all")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  # Run from the source folder: the file prefix map it gives makes the paths in the binaries
  # relative to it.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${VISU_DEB_BUILD_MAINT_OPTIONS}
      ${VISU_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(VISU_DEB_${kind} UNIX_COMMAND "${flags}")
endforeach()
message(STATUS "Debian build flags: ${VISU_DEB_CPPFLAGS} ${VISU_DEB_CXXFLAGS}; linker: ${VISU_DEB_LDFLAGS}")
add_compile_options(${VISU_DEB_CPPFLAGS} ${VISU_DEB_CXXFLAGS})
add_link_options(${VISU_DEB_LDFLAGS})
