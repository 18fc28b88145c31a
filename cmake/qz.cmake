# qz_test(NAME SOURCES ... LIBS ...)
# A GoogleTest executable registered with CTest. Tests that run the built
# programs find them through QZ_BIN_DIR and their fixtures through
# QZ_SOURCE_DIR. Each starts without the caller's toolchain variables
# (tests/harness/clean_environment.cpp).
function(qz_test name)
  if(NOT QZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/harness/clean_environment.cpp)
  if(QZ_SANITIZE)
    # The test programs' own bodies are built without the sanitizers: the
    # product code they link and every program they run keep them, and the
    # instrumented test bodies (large tables of cases, many temporaries)
    # cost about a third of the test build. Built so, the compiler also
    # warns of an unbraced `if (...) EXPECT_...`, whose assertion macros are
    # made to stand safely there.
    set_source_files_properties(${T_SOURCES} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-Wno-dangling-else")
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} qz_harness GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QZ_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QZ_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# qz_component(LIB name [PROGRAM program] [DEPS lib ...])
# The usual shape of a folder: every .cpp in the folder except main.cpp forms
# the static library LIB; main.cpp, when present, is the program PROGRAM,
# linked against it; every tests/*_test.cpp is a test executable of its own
# linked against the library. Sources are picked up as they appear.
function(qz_component)
  cmake_parse_arguments(C "" "LIB;PROGRAM" "DEPS" ${ARGN})
  file(GLOB lib_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER lib_sources EXCLUDE REGEX "/main\\.cpp$")
  if(lib_sources)
    add_library(${C_LIB} STATIC ${lib_sources})
  else()
    add_library(${C_LIB} INTERFACE)
  endif()
  if(lib_sources)
    target_include_directories(${C_LIB} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${C_LIB} PUBLIC qz_host ${C_DEPS})
  else()
    target_include_directories(${C_LIB} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${C_LIB} INTERFACE qz_host ${C_DEPS})
  endif()
  if(C_PROGRAM AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(${C_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(${C_PROGRAM} PRIVATE ${C_LIB})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src ${test_sources})
    get_filename_component(test_name ${src} NAME_WE)
    qz_test(${C_LIB}_${test_name} SOURCES ${src} LIBS ${C_LIB})
    if(C_PROGRAM AND TARGET ${C_LIB}_${test_name} AND TARGET ${C_PROGRAM})
      # Tests that run the program need it built first.
      add_dependencies(${C_LIB}_${test_name} ${C_PROGRAM})
    endif()
  endforeach()
endfunction()
