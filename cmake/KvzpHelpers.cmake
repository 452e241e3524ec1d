# Shared objects are named as the product names them: no "lib" prefix, ".so".
function(kvzp_add_shared_library target output_name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME "${output_name}")
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  # A library's own export list when it has one, else only C names.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
    set(_map ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  else()
    set(_map ${PROJECT_SOURCE_DIR}/cmake/hide-cxx.map)
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  if(NOT KVZP_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
endfunction()

# A GoogleTest program registered with CTest.
function(kvzp_add_test target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${CMAKE_DL_LIBS})
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "KVZP_TEST_LIBDIR=${CMAKE_BINARY_DIR}/lib")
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
