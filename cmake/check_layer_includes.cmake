# Fails when a file of a layer below the panel includes a header of a folder
# above it (FORBIDDEN: folder names under src/, separated by "|"); writes
# STAMP otherwise. Run by the build for each such library; LISTING names a
# file that holds the library's sources as a CMake list.
#   cmake -DFORBIDDEN=a|b -DSTAMP=<file> -DLISTING=<file> -P check_layer_includes.cmake
file(READ "${LISTING}" FILES)
set(bad "")
foreach(file ${FILES})
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${FORBIDDEN})/")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND bad "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "A layer below the panel includes the panel, the seam or the capture worker:${bad}")
endif()
file(TOUCH "${STAMP}")
