# vl_add_gtest(NAME <target> LABEL <ctest label>... SOURCES <files...> [LIBS <targets...>] [QT] [NETNS])
#
# QT: a test of Qt code. Its main (tests/support/gui) makes the QApplication, the launcher
# sets QT_QPA_PLATFORM=offscreen, and the target is built with AUTOMOC.
#
# NETNS runs the program in a network namespace of its own with loopback up
# (scripts/netns-run.sh), so its servers can listen on the system's fixed ports.
#
# Builds one gtest program and registers each of its test cases with ctest under the
# given labels (an area, and where useful the work that added them). Tests never touch the
# real system folders: VL_PROGRAMDATA and VL_LOCALAPPDATA point into the build tree unless
# a test sets its own.
if(VL_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${T_NAME}_TESTS
    PROPERTIES
      TIMEOUT ${T_TIMEOUT})
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABEL}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
