# Shared helpers for declaring the project's targets.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# A system library the library links, found through pkg-config as the imported target
# PkgConfig::<prefix>; the installed orvanta.pc requires the same modules by name, and the
# installed OrvantaConfig.cmake finds them the same way on the host's machine. The prefix starts
# with ORVANTA_: the package makes these targets and variables in the host's project.
macro(orvanta_system_library prefix)
  if(NOT "${prefix}" MATCHES "^ORVANTA_")
    message(FATAL_ERROR "orvanta_system_library(${prefix}): the prefix must start with ORVANTA_")
  endif()
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ORVANTA_PC_MODULES_${prefix} ${ARGN})
endmacro()

set(ORVANTA_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVANTA_WARNINGS -Wshadow=local)
  # GCC 12 reports -Wrestrict, -Warray-bounds and -Wstringop-overflow false positives inside libstdc++ string code
  # once it inlines across a whole test program.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND ORVANTA_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  # The sanitizers' instrumentation hides initialisation from GCC's flow analysis: copies of
  # std::optional are then reported as maybe uninitialised.
  if(ORVANTA_SANITIZE OR ORVANTA_SANITIZE_THREAD)
    list(APPEND ORVANTA_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# The package made at the top level names the system libraries a library links; their imported
# targets belong to the folder that found them unless promoted.
function(_orvanta_promote_imported name)
  get_target_property(links ${name} LINK_LIBRARIES)
  get_target_property(interface ${name} INTERFACE_LINK_LIBRARIES)
  foreach(item ${links} ${interface})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" item "${item}")
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      get_target_property(global ${item} IMPORTED_GLOBAL)
      get_target_property(home ${item} SOURCE_DIR)
      if(imported AND NOT global AND home STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        set_target_properties(${item} PROPERTIES IMPORTED_GLOBAL TRUE)
      endif()
    endif()
  endforeach()
endfunction()

# A file spends most of its compile on the headers it shares with its neighbours: compiled in
# batches, each batch parses them and instantiates their templates once. The files of a batch
# share one scope, so a name a file keeps to itself (in an anonymous namespace) must not repeat
# in another file of the same target (the compiler reports such a clash as a redefinition or an
# ambiguous call).
function(orvanta_compile_in_batches name size)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes its files, so GCC takes a type in a file's anonymous namespace for a
    # header's; each file is still compiled once.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# One static library per folder: orvanta_add_library(NAME DIR [DEPS ...])
# Sources are every .cpp below DIR; headers sit next to them.
function(orvanta_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # Header-only for now (or not yet written): still a target others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  orvanta_compile_in_batches(${name} 8)
  # At the end of the folder, when every library it links has been named.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _orvanta_promote_imported [[${name}]])")
  target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
  # The include roots are the library's own business: a host gets the public headers only.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# Library code of the messaging system sees the platform and src/ as include roots.
function(orvanta_add_src_library name)
  orvanta_add_library(${name} ${ARGN})
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  else()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

# What every compile of test code shares, the precompiled header's own compile included: a
# precompiled header serves only compiles with the options it was made with.
function(_orvanta_test_compile_settings name)
  target_compile_options(${name} PRIVATE ${ORVANTA_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE orvanta_testsupport GTest::gmock_main)
  # Test code needs no speed of its own and a failing test's backtrace needs only line tables:
  # full optimisation and debug information nearly double the compile time of these files. In
  # the benchmarks' Release build it is not taken to -O3 either, where GCC 12's inlining
  # reports strings of braced temporaries as maybe uninitialised.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og -g1> $<$<CONFIG:Release>:-Og>)
  if(CCACHE_PROGRAM)
    # ccache caches a compile that uses a precompiled header only with this sloppiness.
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${ORVANTA_CCACHE};CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

# Every test source parses gtest, gmock and JSON. One precompiled header, made once for all test
# programs: made per program it cost each program a compile as long as one of its batches.
function(orvanta_add_test_headers)
  set(source ${PROJECT_BINARY_DIR}/tests/orvanta_test_headers.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(orvanta_test_headers OBJECT ${source})
  _orvanta_test_compile_settings(orvanta_test_headers)
  target_precompile_headers(orvanta_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
endfunction()

# One test program per folder, its subfolders included, or for the folders DIRS names (relative
# to this one) when linking each on its own would cost more than compiling them; every TEST
# discovered as its own ctest case.
function(orvanta_add_tests name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  _orvanta_test_compile_settings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM orvanta_test_headers)
  orvanta_compile_in_batches(${name} 16)
  # Temporary folders go under the build folder: what a killed or crashed test leaves behind is
  # removed with the build, never piles up in the system's /tmp. One variable only: the discovery
  # splits a list of them into properties of their own, and all but the first were lost (the
  # support library knows the source folder without one).
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tmp)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TMPDIR=${PROJECT_BINARY_DIR}/tmp")
endfunction()

# A test program that starts other programs of the build: they are built with it. Its link, not
# its compiles, waits for them (a target dependency would hold its compiles back until they are
# linked, at the end of a build).
function(orvanta_test_runs_programs name)
  foreach(program ${ARGN})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# Adds a subdirectory only when it exists, so folders can arrive one at a time.
function(orvanta_add_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
