# SPDX-License-Identifier: MIT
# Run by CPack between staging and packing: the symbols control file of the library's package,
# from the one kept in the source. dpkg-gensymbols fails when a symbol kept there is gone from
# the library (a change that needs a new soname) and records new ones with this version.
file(GLOB_RECURSE library LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*/libVisualization.so.*.*.*")
list(LENGTH library found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "Expected one staged libVisualization.so, found: ${library}")
endif()
if(NOT CPACK_VISU_GENSYMBOLS)
  message(FATAL_ERROR "dpkg-gensymbols (package dpkg-dev) makes the symbols file; install it.")
endif()
execute_process(
  COMMAND "${CPACK_VISU_GENSYMBOLS}" -p${CPACK_VISU_RUNTIME_PACKAGE} -v${CPACK_PACKAGE_VERSION}
    -e${library} -I${CPACK_VISU_SYMBOLS_IN} -O${CPACK_VISU_SYMBOLS_OUT} -c1
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The library lost symbols that ${CPACK_VISU_SYMBOLS_IN} lists; see above.")
endif()
