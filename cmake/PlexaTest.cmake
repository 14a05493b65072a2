find_package(GTest REQUIRED)

set(PLEXA_MPIEXEC ${MPIEXEC_EXECUTABLE})
if(NOT PLEXA_MPIEXEC)
  find_program(PLEXA_MPIEXEC NAMES mpiexec.mpich mpiexec REQUIRED)
endif()

# MPICH keeps a few allocations until exit; the leak checker would report them in every test.
# (What MPI allocates inside MPI_Init and MPI_Finalize is not tracked: src/platform/MpiRuntime.h.)
# The sanitizer runtime of GCC 12 can take a dynamic TLS block of this glibc for one of an old
# layout, depending on where the block lands, and then crashes scanning a bogus range at exit
# ("Tracer caught signal 11") after a passing test: a change anywhere in a program can set it off.
# Not tracking dynamic TLS avoids it; static TLS and thread stacks are still scanned.
set(PLEXA_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    # Whole runs started by a test find the partitioner where plexa would: in the build's bin/.
    "PATH=${CMAKE_BINARY_DIR}/bin:$ENV{PATH}")

# plexa_add_test(NAME SOURCES src... [LIBS lib...] [PROCS n...])
# Builds one GoogleTest program and registers it once per process count: count 1 runs the program
# directly, larger counts run it under mpiexec -n <count>. Every test program initialises MPI
# (tests/support/MpiTestMain.cpp), so the same tests serve every count.
function(plexa_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROCS" ${ARGN})
  if(NOT ARG_PROCS)
    set(ARG_PROCS 1)
  endif()
  # A program of the layers below the models gets the test main that makes no model.
  set(test_main plexa_test_main_ground)
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT lib MATCHES "^plexa_(core|decks|numerics)$")
      set(test_main plexa_test_main)
    endif()
  endforeach()
  if(NOT ARG_LIBS)
    set(test_main plexa_test_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${test_main} GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM plexa_test_pch)
  foreach(n IN LISTS ARG_PROCS)
    if(n EQUAL 1)
      add_test(NAME ${name} COMMAND ${name})
      set(tname ${name})
    else()
      set(tname ${name}_np${n})
      add_test(NAME ${tname} COMMAND ${PLEXA_MPIEXEC} -n ${n} $<TARGET_FILE:${name}>)
      set_tests_properties(${tname} PROPERTIES PROCESSORS ${n})
    endif()
    set_tests_properties(${tname} PROPERTIES ENVIRONMENT "${PLEXA_TEST_ENV}" TIMEOUT 300
                                             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endfunction()

# plexa_add_run_test(NAME SCRIPT script [ARGS ...])
# A whole-program test: a bash script that runs plexa in a scratch case directory and checks what
# it leaves there. The script receives the plexa binary, the mpiexec command and the source tree.
function(plexa_add_run_test name)
  cmake_parse_arguments(ARG "" "SCRIPT" "ARGS" ${ARGN})
  add_test(NAME ${name}
           COMMAND bash ${ARG_SCRIPT} $<TARGET_FILE:plexa> ${PLEXA_MPIEXEC} ${PROJECT_SOURCE_DIR}
                   ${ARG_ARGS}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${PLEXA_TEST_ENV}" TIMEOUT 300)
endfunction()
