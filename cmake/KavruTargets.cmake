# Helpers for declaring our libraries, programs and tests.

# kavru_warnings(target): our warning set on one of our own targets.
function(kavru_warnings target)
  target_compile_options(${target} PRIVATE ${KAVRU_WARNING_FLAGS})
endfunction()

# kavru_library(name SOURCES ... [DEPS ...] [QT]) — a static library of one
# area, position-independent so it can go into libkavru_app.so. Its include
# root is the folder above `app/`, `base/`, `platform/` ... so headers are
# included as "core/storage/app_database.h", "base/async/completer.h".
function(kavru_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kavru_warnings(${name})
endfunction()

# kavru_app_area(name) — marks an application-library area so that
# libkavru_app.so links it. Call after kavru_library.
function(kavru_app_area name)
  set_property(GLOBAL APPEND PROPERTY KAVRU_APP_AREAS ${name})
endfunction()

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
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavru_testsupport GTest::gtest GTest::gmock)
  kavru_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${ARG_LABEL}
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KAVRU_SOURCE_DIR=${PROJECT_SOURCE_DIR};KAVRU_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared;${ARG_ENV}")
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
