# Helpers for declaring our libraries, programs and tests.

# The shared folder beside the checkout (test vectors): `<tree>/../shared` in
# a plain clone. A git worktree lives elsewhere, so there the folder beside
# the main checkout is taken (found through git's common directory). A
# KAVRU_SHARED_DIR set when configuring wins over both.
function(kavru_find_shared_dir out)
  if(DEFINED ENV{KAVRU_SHARED_DIR} AND IS_DIRECTORY "$ENV{KAVRU_SHARED_DIR}")
    set(${out} "$ENV{KAVRU_SHARED_DIR}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(beside "${PROJECT_SOURCE_DIR}/../shared" ABSOLUTE)
  if(NOT IS_DIRECTORY "${beside}")
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-common-dir
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE common RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND common)
        # The common directory is <main checkout>/.git.
        get_filename_component(main_tree "${common}" DIRECTORY)
        get_filename_component(candidate "${main_tree}/../shared" ABSOLUTE)
        if(IS_DIRECTORY "${candidate}")
          set(beside "${candidate}")
        endif()
      endif()
    endif()
  endif()
  set(${out} "${beside}" PARENT_SCOPE)
endfunction()
kavru_find_shared_dir(KAVRU_SHARED_DIR_DEFAULT)

# kavru_warnings(target): our warning set on one of our own targets.
function(kavru_warnings target)
  target_compile_options(${target} PRIVATE ${KAVRU_WARNING_FLAGS})
endfunction()

# The sanitizer build (preset asan) makes our libraries shared: each test
# program then holds only its own code and loads the libraries once from
# disk, where static libraries put a copy of most of the tree into each of
# some eighty programs (about 200 MB apiece with the sanitizers). The other
# builds keep them static, as the program ships.
option(KAVRU_SHARED_LIBS "Build our libraries as shared libraries (the sanitizer build)" OFF)
if(KAVRU_SHARED_LIBS)
  set(KAVRU_LIBRARY_TYPE SHARED)
else()
  set(KAVRU_LIBRARY_TYPE STATIC)
endif()

# A shared library of ours calls its own functions directly instead of
# through the dynamic linker's lookup, which would search every library the
# program loaded (a few hundred with Qt, GStreamer and mpv) for each one.
# Data (typeinfo, static members, the statics of inline functions) stays
# one per program.
function(kavru_shared_binding target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()

# kavru_library(name SOURCES ... [DEPS ...] [QT]) — a static library of one
# area, position-independent so it can go into libkavru_app.so. Its include
# root is the folder above `app/`, `base/`, `platform/` ... so headers are
# included as "core/storage/app_database.h", "base/async/completer.h".
function(kavru_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} ${KAVRU_LIBRARY_TYPE} ${ARG_SOURCES})
  kavru_shared_binding(${name})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kavru_unity(${name} ${KAVRU_UNITY_LIBS} ${KAVRU_UNITY_LIBS_BATCH})
  kavru_unoptimised_screens(${name})
  kavru_warnings(${name})
endfunction()

# The sanitizer build (KAVRU_SCREENS_O0, preset asan) compiles the screens
# and the shared areas above the core libraries (app/features, app/shared)
# unoptimised, as it does the test programs: their objects compile in about
# half the time and the tests that drive them spend most of their time in Qt
# and the core. The sanitizers stay on; the core, platform and base
# libraries (what the fuzz targets and the heavier tests run) keep -O1.
option(KAVRU_SCREENS_O0 "Compile app/features and app/shared at -O0" OFF)
function(kavru_unoptimised_screens target)
  if(NOT KAVRU_SCREENS_O0)
    return()
  endif()
  foreach(dir app/features app/shared)
    string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/${dir}/" at)
    if(at EQUAL 0)
      target_compile_options(${target} PRIVATE -O0)
      return()
    endif()
  endforeach()
endfunction()

# kavru_app_area(name) — marks an application-library area so that
# libkavru_app.so links it. Call after kavru_library.
function(kavru_app_area name)
  set_property(GLOBAL APPEND PROPERTY KAVRU_APP_AREAS ${name})
endfunction()

# Test programs (and, in the sanitizer build `./kavru test` makes, our
# libraries too, each as one file: KAVRU_UNITY_LIBS_BATCH) are compiled as
# unity builds: their source files are joined into batches of
# KAVRU_UNITY_TESTS_BATCH files, so the heavy headers (Qt,
# QCoro, GoogleTest) are parsed once per batch instead of once per file. A
# file-local helper therefore needs a name of its own file: two files of one
# target may land in one batch. The development build keeps its libraries
# file by file, so that an edit recompiles one file. Turn KAVRU_UNITY_TESTS
# off for quick rebuilds of a single test file while working on it.
option(KAVRU_UNITY_TESTS "Compile each test program in unity batches" ON)
option(KAVRU_UNITY_LIBS "Compile each of our libraries in unity batches" OFF)
set(KAVRU_UNITY_TESTS_BATCH 8 CACHE STRING "Source files per unity batch of a test program")
# A library in one batch (0, the sanitizer build) compiles in about half the
# time of its batches of eight: the headers are read and their inline code
# and templates generated once for the whole library. Its file-local helpers
# must then be named for their file across the whole library.
set(KAVRU_UNITY_LIBS_BATCH 8 CACHE STRING "Source files per unity batch of a library (0: the whole library)")

# kavru_unity(target ON|OFF [batch size]): unity batches for one target.
function(kavru_unity target enabled)
  if(NOT enabled)
    return()
  endif()
  set(batch ${KAVRU_UNITY_TESTS_BATCH})
  if(ARGC GREATER 2)
    set(batch ${ARGV2})
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${batch})
  # GCC takes a type from an anonymous namespace of an included file for one
  # from a header, and a batch includes every file.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A test's time limit, stretched in the sanitizer build, whose programs run
# two to three times slower.
if(KAVRU_SANITIZE)
  set(KAVRU_TEST_TIMEOUT_FACTOR 3)
else()
  set(KAVRU_TEST_TIMEOUT_FACTOR 1)
endif()

# kavru_test(name LABEL unit|qml|e2e SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s])
# One GoogleTest program, run as one ctest entry under the offscreen platform.
function(kavru_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KAVRU_TEST_TIMEOUT_FACTOR}")
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavru_testsupport GTest::gtest GTest::gmock)
  kavru_unity(${name} ${KAVRU_UNITY_TESTS})
  # In the sanitizer build the test code itself is compiled unoptimised: a
  # third less compile time, and it runs little of the time of a test.
  if(KAVRU_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  kavru_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KAVRU_SOURCE_DIR=${PROJECT_SOURCE_DIR};KAVRU_SHARED_DIR=${KAVRU_SHARED_DIR_DEFAULT};${ARG_ENV}")
endfunction()

# kavru_app_library(name SOURCES ... [DEPS ...]) — one area of the application
# library: a static library whose headers are included relative to app/
# ("core/storage/app_database.h"), linked into libkavru_app.so.
function(kavru_app_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  kavru_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/app ${PROJECT_SOURCE_DIR})
  kavru_app_area(${name})
endfunction()

# kavru_qml_test(name QML_DIR dir [SOURCES ...] [LIBS ...] [ENV ...] [TIMEOUT s])
# A Qt Quick Test runner for the tst_*.qml files in QML_DIR, run as one ctest
# entry (label qml) under the offscreen platform with the software renderer.
# Its engine is set up like the program's (import path of the Kavru.*
# modules, every area's C++ types, no network). Without SOURCES a runner is
# generated; a test that needs its own setup object passes a main file that
# ends in QUICK_TEST_MAIN_WITH_SETUP and calls kavru::configureQmlEngine
# from its qmlEngineAvailable slot.
function(kavru_qml_test name)
  cmake_parse_arguments(ARG "" "QML_DIR;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_QML_DIR)
    message(FATAL_ERROR "kavru_qml_test(${name}): QML_DIR is required")
  endif()
  get_filename_component(qml_dir ${ARG_QML_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KAVRU_TEST_TIMEOUT_FACTOR}")
  if(NOT ARG_SOURCES)
    set(main ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT [[
// Generated by kavru_qml_test: a Qt Quick Test runner whose engine is set up
// like the program's.
#include "app/qml_engine_setup.h"
#include "tests/support/area_qml.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

class KavruQuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) { kavru::test::configureAreasQmlEngine(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(@name@, KavruQuickTestSetup)

#include "@name@_main.moc"
]] @ONLY)
    set(ARG_SOURCES ${main})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavru_appshell Qt6::QuickTest Qt6::Quick Qt6::Qml)
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${qml_dir}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kavru_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} -input ${qml_dir})
  set_tests_properties(${name} PROPERTIES
    LABELS qml
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KAVRU_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV}")
endfunction()
