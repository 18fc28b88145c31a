# Seconds the longest test of a test program takes, for the programs whose
# tests run longest (the random programs' groups, the corpora on every CPU
# type, the compiled programs run on every CPU type and option set). ctest
# starts tests in the order of their cost; on a fresh checkout it has no
# measured times and would otherwise start them in the order they are
# defined, these among the last, so that the run ends with a few of them
# alone on the machine.
set(qz_test_costs
  qz_improver_real_code_test:63
  qz_eval_csmith_checksum_test:60
  qz_expr_memory_destinations_run_test:55
  qz_emit_entry_run_test:47
  qz_front_csmith_batch_test:40
  qz_expr_variable_homes_run_test:37
  qz_expr_calls_run_test:36
  qz_install_tree_test:29
  qz_emit_compiled_debug_link_test:27
  qz_front_expressions_test:27
  qz_emit_branch_test:25
  qz_expr_shift_mul_div_test:23
  qz_expr_builtins_test:19
  qz_expr_loop_invariants_run_test:19
  qz_expr_shift_assign_run_test:19
  qz_expr_live_webs_run_test:18
  qz_expr_compound_run_test:18
  qz_expr_copies_run_test:17
  qz_driver_run_test:17
  qz_e2e_reproducible_build_test:16)

# qz_test(NAME SOURCES ... LIBS ... [RESOURCE_LOCK lock])
# A GoogleTest executable registered with CTest. Tests that run the built
# programs find them through QZ_BIN_DIR and their fixtures through
# QZ_SOURCE_DIR. Each starts without the caller's toolchain variables
# (tests/harness/clean_environment.cpp). Tests that share RESOURCE_LOCK
# never run at the same time.
function(qz_test name)
  if(NOT QZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  # The environment cleaning is compiled once (qz_clean_environment, beside
  # the harness) and its object linked into every test program.
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:qz_clean_environment>)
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
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin
    QZ_TEST_PROGRAM TRUE)
  set(programs "${CMAKE_BINARY_DIR}/bin")
  if(QZ_SANITIZE AND QZ_TESTS_USE_FAST_PROGRAMS AND TARGET qz_fast_programs)
    # Tests that judge what compiled programs compute, run by the thousand,
    # use the release programs built without the sanitizers (see
    # qz_fast_programs).
    set(programs "${CMAKE_BINARY_DIR}/fast/bin")
    add_dependencies(${name} qz_fast_programs)
  endif()
  set(leak_check "")
  if(QZ_SANITIZE AND QZ_TESTS_RUN_PROGRAMS_IN_BULK)
    # A folder whose tests start the programs thousands of times (compiled
    # programs built and run on the evaluator) runs them without the leak
    # check at exit, which costs about a third of each start. The programs'
    # own tests keep it.
    set(leak_check ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0")
  endif()
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  set(cost "")
  foreach(entry ${qz_test_costs})
    if(entry MATCHES "^${name}:([0-9]+)$")
      set(cost COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
  qz_discover_tests(${name} PROPERTIES ENVIRONMENT "QZ_BIN_DIR=${programs}" ${leak_check} ${lock} ${cost})
endfunction()

# qz_test_evaluator(TARGET [SANITIZED])
# TARGET runs compiled or assembled programs on the evaluator, whose path it
# is given as QZEVAL. The evaluator is the tests' instrument, not a product:
# in the sanitized build the tests take the release build's (see
# qz_fast_programs), without the address sanitizer, whose start-up and
# allocator cost a run more than its program does. The evaluator's own tests
# (SANITIZED) keep the sanitized one, and its library's tests run it in
# their own sanitized process.
function(qz_test_evaluator name)
  cmake_parse_arguments(E "SANITIZED" "" "" ${ARGN})
  if(NOT TARGET ${name})
    return()
  endif()
  if(QZ_SANITIZE AND TARGET qz_fast_programs AND NOT E_SANITIZED)
    target_compile_definitions(${name} PRIVATE QZEVAL="${CMAKE_BINARY_DIR}/fast/test-bin/qzeval")
    add_dependencies(${name} qz_fast_programs)
  else()
    target_compile_definitions(${name} PRIVATE QZEVAL="$<TARGET_FILE:qzeval>")
    add_dependencies(${name} qzeval)
  endif()
endfunction()

# qz_discover_tests(TARGET PROPERTIES ...)
# Registers the tests of a GoogleTest program with CTest. The list is taken
# when the program is linked, by the build and so in parallel with the rest
# of it; taken when ctest starts, the 200-odd programs each started once
# there one after another (some 0.5 s each) before the first test ran. The
# time allowed for listing leaves room for a loaded machine.
function(qz_discover_tests name)
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR} ${ARGN})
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

# qz_all_targets(DIR VAR)
# Every target defined in DIR and the folders below it, into VAR: the
# targets are known only once every folder has been added.
function(qz_all_targets dir var)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder ${folders})
    qz_all_targets(${folder} below)
    list(APPEND found ${below})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# qz_optimise_product_code()
# In the sanitized test build the product code -- every library and program
# except the test programs' own bodies -- is compiled with -O1. The tests run
# the programs tens of thousands of times, and unoptimised instrumented code
# is several times slower there while the sanitizers find the same faults at
# -O1. The test bodies keep their flags (they build fastest unoptimised).
# Its debugging information is the line tables alone (-g1): the sanitizers'
# reports name the same functions, inlined ones too, files and lines, while
# the full information (types, variables) doubled what compiling the product
# code cost and made every test program that links it larger to link.
function(qz_optimise_product_code)
  qz_all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(test_program ${target} QZ_TEST_PROGRAM)
    if(type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$" AND NOT test_program)
      target_compile_options(${target} PRIVATE -O1 -g1)
    endif()
  endforeach()
endfunction()

# The command-line programs, as opposed to the flash writer's dialog and the
# test programs: the ones a build may link statically (QZ_STATIC_PROGRAMS)
# and the test build's release copy provides.
set(qz_command_line_programs qzcc qzfront qzopt qzgen qzpeep qzemit qzasm qzlink qzconv qzeval)

# qz_link_programs_statically()
# With QZ_STATIC_PROGRAMS the command-line programs are linked statically,
# the C library too: a start maps no shared library, relocates nothing and
# binds no symbols. Dynamically linked, a start of a pass cost about twice
# as much, and the dynamic loader took a sixth of a run test's time. The
# flash writer's dialog library has no complete static form; it stays
# shared.
function(qz_link_programs_statically)
  if(NOT QZ_STATIC_PROGRAMS)
    return()
  endif()
  foreach(program ${qz_command_line_programs})
    if(TARGET ${program})
      target_link_options(${program} PRIVATE -static)
    endif()
  endforeach()
endfunction()

# qz_fast_programs()
# In the sanitized test build, a second build of the product in fast/, in
# the release configuration (warnings are errors), with the command-line
# programs linked statically: the address sanitizer's start-up alone costs
# more than most runs of a pass. It is the test command's release build,
# and the tests that run compiled programs by the thousand to judge what
# they compute use its programs (QZ_TESTS_USE_FAST_PROGRAMS in their
# folder); every program's own tests, the trace tests and the random
# programs keep the sanitized build, which also has the undefined-behaviour
# checks.
function(qz_fast_programs)
  include(ExternalProject)
  set(launcher "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  set(static "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(static -DQZ_STATIC_PROGRAMS=ON)
  endif()
  # The release preset's settings (CMakePresets.json, "default"), without
  # the debugging information, which changes no warning and no code and
  # takes much of a build's time at -O2.
  ExternalProject_Add(qz_fast_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fast
    CMAKE_ARGS -DQZ_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
               -DQZ_WERROR=ON ${static}
               -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} ${launcher}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endfunction()
