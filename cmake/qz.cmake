# qz_test(NAME SOURCES ... LIBS ...)
# A GoogleTest executable registered with CTest. Tests that run the built
# programs find them through QZ_BIN_DIR and their fixtures through
# QZ_SOURCE_DIR.
function(qz_test name)
  if(NOT QZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qz_harness GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
