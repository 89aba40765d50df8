# SPDX-License-Identifier: MIT
# Run by CPack between staging and packing: Debian ships manual pages compressed.
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+$")
message(STATUS "Compressing the manual pages: ${pages}")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not compress the manual page ${page}.")
  endif()
endforeach()
