# GoogleTest: Debian's prebuilt libraries natively; for win32, built here from
# the sources that Debian's googletest package installs.
enable_testing()
if(HUE_WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # googletest 1.12 and later define these aliases themselves.
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every test executable writes the name of the running test where
# cmake/gtest-run.sh looks for it; an object library, so it is never dropped.
add_library(hue_test_run OBJECT ${CMAKE_SOURCE_DIR}/tests/support/run/test_in_progress.cpp)
target_link_libraries(hue_test_run PRIVATE GTest::gtest hue_warnings)

# Each test executable runs under cmake/gtest-run.sh (before wine for win32),
# which fails a run that the process left before it was over, even with exit
# code 0.
set(HUE_GTEST_RUN ${CMAKE_SOURCE_DIR}/cmake/gtest-run.sh)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND HUE_GTEST_RUN ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# hue_add_test(NAME SOURCES... LIBS ...): one gtest executable. Natively every
# test case is its own ctest test; under wine the whole executable is one ctest
# test, so each wine start-up is paid once.
function(hue_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hue_test_run GTest::gtest_main GTest::gmock
    hue_warnings)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${HUE_GTEST_RUN}")
  if(HUE_WIN32)
    target_link_options(${name} PRIVATE ${HUE_STATIC_RUNTIME})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    if(T_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
  else()
    gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
