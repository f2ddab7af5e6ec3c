# vl_add_gtest(NAME <target> LABEL <ctest label>... SOURCES <files...> [LIBS <targets...>] [QT] [NETNS])
#
# QT: a test of Qt code. Its main (tests/support/gui) makes the QApplication, the launcher
# sets QT_QPA_PLATFORM=offscreen, and the target is built with AUTOMOC.
#
# NETNS runs the program in a network namespace of its own with loopback up
# (scripts/netns-run.sh), so its servers can listen on the system's fixed ports.
#
# Builds one gtest program and registers each of its test cases with ctest under the
# given labels (an area, and where useful the work that added them). Tests never touch
# the real system folders: VL_PROGRAMDATA and VL_LOCALAPPDATA point into the build tree
# unless a test sets its own, and the folder guard fails the run when one was written.
if(VL_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Around every test (also a single one chosen with -R or -L), ctest runs the guard
  # that fails when a test wrote into the real system or per-user folder.
  set(VL_REAL_FOLDERS_STAMP ${CMAKE_BINARY_DIR}/test-scratch/real-folders.stamp)
  add_test(NAME real_folders_untouched_start
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/real-folders-guard.sh start ${VL_REAL_FOLDERS_STAMP})
  add_test(NAME real_folders_untouched
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/real-folders-guard.sh check ${VL_REAL_FOLDERS_STAMP})
  set_tests_properties(real_folders_untouched_start PROPERTIES FIXTURES_SETUP vl_real_folders)
  set_tests_properties(real_folders_untouched PROPERTIES FIXTURES_CLEANUP vl_real_folders)
endif()

# vl_scratch_test(<test> <scratch folder name>): a test added with add_test runs, like the
# gtest cases, with scratch system and per-user folders and under the folder guard.
function(vl_scratch_test test name)
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
    VL_PROGRAMDATA=${scratch}/programdata VL_LOCALAPPDATA=${scratch}/localappdata)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED vl_real_folders)
endfunction()

function(vl_add_gtest)
  if(NOT VL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT;NETNS" "NAME;TIMEOUT" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${T_NAME})
  set(launcher_env VL_PROGRAMDATA=${scratch}/programdata VL_LOCALAPPDATA=${scratch}/localappdata
    VL_TEST_BINARY_DIR=${CMAKE_BINARY_DIR})
  if(T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE vl_test_gui_main GTest::gtest GTest::gmock ${T_LIBS})
    list(APPEND launcher_env QT_QPA_PLATFORM=offscreen)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  # The variables go through env(1) as the test's launcher: gtest_discover_tests
  # flattens its PROPERTIES into one list, so an ENVIRONMENT value with several
  # variables loses all but the first.
  set(launcher "/usr/bin/env;${launcher_env}")
  if(T_NETNS)
    list(APPEND launcher "${PROJECT_SOURCE_DIR}/scripts/netns-run.sh")
  endif()
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # gtest_discover_tests flattens PROPERTIES into one list, so a list of labels would be
  # read as further property names: the labels are set by a file ctest includes after
  # the discovered tests are defined.
  # NO_PRETTY_VALUES: a parameter's printed value never becomes part of a test's name
  # (a struct prints as its raw bytes, which change from run to run); parameterised
  # suites name their cases with a name generator.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES
      TIMEOUT ${T_TIMEOUT})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL}\"\n    FIXTURES_REQUIRED vl_real_folders)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
