# The map that exports every C name and hides C++ (mangled) ones, for
# libraries that export only what they mark KVZP_EXPORT.
set(KVZP_C_NAMES_MAP ${CMAKE_CURRENT_LIST_DIR}/hide-cxx.map)

# Shared objects are named as the product names them: no "lib" prefix, ".so".
#   kvzp_add_shared_library(<target> <output name>
#     SOURCES ... [LIBS ...] [INCLUDES <private folders>...]
#     [EXPORTS <version script>] [PUBLIC_INCLUDES <folders>...])
# Without EXPORTS the folder's exports.map is used when there is one, else
# KVZP_C_NAMES_MAP.
function(kvzp_add_shared_library target output_name)
  cmake_parse_arguments(A "" "EXPORTS" "SOURCES;LIBS;INCLUDES;PUBLIC_INCLUDES" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kvzp_add_shared_library(${target}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME "${output_name}")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  if(A_EXPORTS)
    cmake_path(ABSOLUTE_PATH A_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE _map)
    if(NOT EXISTS ${_map})
      message(FATAL_ERROR "kvzp_add_shared_library(${target}): no export map ${_map}")
    endif()
  elseif(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
    set(_map ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  else()
    set(_map ${KVZP_C_NAMES_MAP})
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  if(NOT KVZP_SANITIZE AND NOT KVZP_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
  if(A_PUBLIC_INCLUDES)
    target_include_directories(${target} PUBLIC ${A_PUBLIC_INCLUDES})
  endif()
endfunction()

# A GoogleTest program registered with CTest, each test case run in a
# process of its own. ENVIRONMENT adds NAME=VALUE settings to the runs.
# Without KVZP_BUILD_TESTS the program is only declared (never built), so
# that the settings made on it afterwards still apply.
function(kvzp_add_test target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES;ENVIRONMENT" ${ARGN})
  if(NOT KVZP_BUILD_TESTS)
    add_executable(${target} EXCLUDE_FROM_ALL ${A_SOURCES})
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${CMAKE_DL_LIBS})
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
  # The test list is rebuilt by the first ctest run after a build. The
  # listing may be slow on a loaded machine (sanitizer builds especially),
  # and several ctest runs started at once must not read a list another one
  # is still writing: the rebuild and the read hold a lock per program.
  set(_lock ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.lock)
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_lock.cmake)
  file(WRITE ${_script} "file(LOCK [==[${_lock}]==] GUARD PROCESS)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
  # The discovery passes a list-valued property on item by item, so the
  # environment is set on the discovered tests by a script read after them.
  set(_env "KVZP_TEST_LIBDIR=${CMAKE_BINARY_DIR}/lib" ${A_ENVIRONMENT})
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${_script} "file(LOCK [==[${_lock}]==] RELEASE)\n"
                        "if(${target}_TESTS)\n"
                        "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${_env}]==])\n"
                        "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()

# A Google Benchmark program; built when the library is there, never run by CTest.
function(kvzp_add_benchmark target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT KVZP_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
endfunction()

# A libFuzzer target. Its corpus (seeds, and any input that once broke it)
# runs through the target as an ordinary test, <name>_fuzz_regression_tests;
# with KVZP_FUZZ the fuzzer <name>_fuzz is built too, with coverage feedback
# from the INSTRUMENT libraries.
function(kvzp_add_fuzz_target name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "LIBS;INCLUDES;INSTRUMENT" ${ARGN})
  kvzp_add_test(${name}_fuzz_regression_tests
    SOURCES ${PROJECT_SOURCE_DIR}/tools/fuzz/fuzz_corpus_test.cpp ${A_SOURCE}
    LIBS ${A_LIBS}
    INCLUDES ${PROJECT_SOURCE_DIR}/tools/fuzz ${A_INCLUDES})
  # Test names: "ParserFuzzInputs.Corpus" for the target "parser".
  string(SUBSTRING ${name} 0 1 _first)
  string(SUBSTRING ${name} 1 -1 _rest)
  string(TOUPPER ${_first} _first)
  target_compile_definitions(${name}_fuzz_regression_tests PRIVATE KVZP_FUZZ_CORPUS="${A_CORPUS}"
                             KVZP_FUZZ_SUITE=${_first}${_rest}FuzzInputs)
  if(KVZP_FUZZ)
    foreach(lib ${A_INSTRUMENT})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
    add_executable(${name}_fuzz ${A_SOURCE})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE ${A_LIBS})
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tools/fuzz ${A_INCLUDES})
  endif()
endfunction()
