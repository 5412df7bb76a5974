# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which Qt 6 needs for std::thread and std::mutex).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#         -DCMAKE_PREFIX_PATH=<qt6-mingw> -DQT_HOST_PATH=/usr ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# The target's libraries, headers and packages come only from the mingw root
# and the prepared Qt prefix; programs (moc, rcc, pkg-config) from the host.
set(MINGW_SYSROOT /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${MINGW_SYSROOT} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the host's libraries: it looks only in
# KELVANE_MINGW_PKG_CONFIG_DIRS (scripts/build-windows.sh points it at copies
# of the Qt prefix's .pc files rewritten for where the prefix was unpacked,
# since they name the prefix they were installed to), else in each prefix's
# lib/pkgconfig, then in the mingw root.
# try_compile projects re-read this file in the same process without these
# variables; they must leave the environment as the main project set it.
get_property(_kelvane_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _kelvane_in_try_compile)
  set(_kelvane_pc_dirs ${KELVANE_MINGW_PKG_CONFIG_DIRS})
  if(NOT _kelvane_pc_dirs)
    foreach(_prefix ${CMAKE_PREFIX_PATH})
      list(APPEND _kelvane_pc_dirs ${_prefix}/lib/pkgconfig)
    endforeach()
  endif()
  list(APPEND _kelvane_pc_dirs ${MINGW_SYSROOT}/lib/pkgconfig)
  string(REPLACE ";" ":" _kelvane_pc_path "${_kelvane_pc_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${_kelvane_pc_path}")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # FindPkgConfig would otherwise put each prefix's own folder first again.
  set(PKG_CONFIG_USE_CMAKE_PREFIX_PATH OFF)
endif()
