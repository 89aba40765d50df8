# SPDX-License-Identifier: MIT
# Run by CPack between staging and packing: CPack's strip leaves the compilers' version notes
# (.comment, .note) in the binaries, which Debian's packaging tools remove as well.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND "${CPACK_VISU_OBJCOPY}" --remove-section=.comment --remove-section=.note
    "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not remove the notes of ${file}.")
  endif()
endforeach()
