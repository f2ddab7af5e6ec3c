# vl_add_fuzz_target(NAME <target> SOURCES <files...> LIBS <targets...>)
#
# Builds one libFuzzer target, only in the sanitizer configuration (VL_BUILD_FUZZ, see
# scripts/fuzz-smoke.sh, which lists every target with its seeds). The normal build
# registers one test that runs the smoke over all of them when clang is at hand.
function(vl_add_fuzz_target)
  if(NOT VL_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

if(VL_BUILD_TESTS AND NOT VL_BUILD_FUZZ)
  find_program(VL_CLANG clang)
  find_program(VL_CLANGXX clang++)
  if(VL_CLANG AND VL_CLANGXX)
    # Each target runs VL_FUZZ_SECONDS from its seeds; the clang build comes on top (a
    # cold build of everything the targets link takes most of the time on a small machine).
    add_test(NAME fuzz_smoke COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fuzz-smoke.sh)
    set_tests_properties(fuzz_smoke PROPERTIES
      LABELS fuzz
      TIMEOUT 1800
      ENVIRONMENT "VL_FUZZ_SECONDS=12")
    vl_scratch_test(fuzz_smoke fuzz_smoke)
  else()
    message(STATUS "clang not found: the fuzz smoke test is not registered")
  endif()
endif()
