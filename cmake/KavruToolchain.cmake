# Compiler, linker and cache choices shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The compiler cache is shared by every clone of the tree: paths below the
# source folder are hashed relative to it and the working folder is not
# hashed (so debug information may name the clone that filled the cache).
# Precompiled headers need the sloppiness settings to be cached at all.
find_program(KAVRU_CCACHE ccache)
if(KAVRU_CCACHE)
  set(KAVRU_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${KAVRU_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KAVRU_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KAVRU_CCACHE_LAUNCHER})
endif()

find_program(KAVRU_MOLD mold)
if(KAVRU_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(KAVRU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz targets (tests/fuzz) need clang's libFuzzer: the objects of what
# they read are built with its coverage hooks (tests/fuzz/CMakeLists.txt
# adds them to the libraries the targets link, not to the screens and the
# tests), and only the fuzz programs link the fuzzer's main.
option(KAVRU_FUZZ "Build the fuzz targets (clang, with the sanitizers)" OFF)
if(KAVRU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KAVRU_FUZZ needs clang (the asan preset uses clang-14)")
  endif()
  # clang 14 cannot place the function-type check's prologue data beside a
  # coroutine instrumented for coverage ("Cannot represent a difference
  # across sections"); that one UBSan check is left out of this build.
  add_compile_options(-fno-sanitize=function)
endif()

# Warnings apply to our own targets only (see kavru_warnings); third-party
# headers come in as system headers through their imported targets.
set(KAVRU_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 at -O3 (the release build) reports reads and overlapping copies of
# impossible lengths inside inlined standard strings and containers, and
# optionals "used uninitialized": known false positives of that compiler,
# fixed in 13. The other builds keep the warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND KAVRU_WARNING_FLAGS
       $<$<CONFIG:Release>:-Wno-stringop-overread> $<$<CONFIG:Release>:-Wno-restrict>
       $<$<CONFIG:Release>:-Wno-maybe-uninitialized>)
endif()
if(KAVRU_WERROR)
  list(APPEND KAVRU_WARNING_FLAGS -Werror)
endif()
