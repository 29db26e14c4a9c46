# Shared build helpers. Every project target goes through these so warnings,
# include paths and test registration stay the same everywhere.

set(PARLOR_WARNINGS -Wall -Wextra)

function(parlor_part dir)
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    return()
  endif()
  if(NOT PARLOR_PARTS STREQUAL "all" AND NOT dir MATCHES "^(tests|bench|fuzz|engine/base)$")
    # tests/engine/web belongs to the part engine/web, and so on.
    string(REGEX REPLACE "^(tests|bench|fuzz)/" "" key "${dir}")
    set(wanted FALSE)
    foreach(p IN LISTS PARLOR_PARTS)
      string(FIND "${key}" "${p}" at)
      string(FIND "${p}" "${key}" back)
      if(at EQUAL 0 OR back EQUAL 0)
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  set_property(GLOBAL APPEND PROPERTY PARLOR_ADDED_PARTS ${dir})
endfunction()

# parlor_library(NAME SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
function(parlor_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${PARLOR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# parlor_test(NAME SOURCES ... DEPS ...): one GoogleTest program per layer;
# every test runs in its own process so static registries start fresh.
function(parlor_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${PARLOR_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # GoogleTest and the JSON library are parsed once per program, not once per file.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <nlohmann/json.hpp> <string> <vector> <memory>
    <functional> <filesystem>)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PARLOR_SOURCE_DIR=${CMAKE_SOURCE_DIR};PARLOR_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# parlor_fuzz_target(NAME SOURCES ... DEPS ...): a libFuzzer program (clang, the fuzz preset).
function(parlor_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${PARLOR_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# parlor_fuzz_seeds(AREA SOURCES ... [DEPS ...] [COMMENT text]): the program
# parlor_fuzz_AREA_seeds writes the folder's seed corpus into corpus/ at build
# time (no committed blobs); the target parlor_fuzz_AREA_corpus runs it.
function(parlor_fuzz_seeds area)
  cmake_parse_arguments(A "" "COMMENT" "SOURCES;DEPS" ${ARGN})
  set(seeds parlor_fuzz_${area}_seeds)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  add_executable(${seeds} ${A_SOURCES})
  target_compile_options(${seeds} PRIVATE ${PARLOR_WARNINGS})
  target_include_directories(${seeds} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${seeds} PRIVATE ${A_DEPS})
  if(NOT A_COMMENT)
    set(A_COMMENT "Writing the ${area} fuzz seed corpus")
  endif()
  add_custom_command(OUTPUT ${corpus}/.stamp
    COMMAND ${seeds} ${corpus}
    COMMAND ${CMAKE_COMMAND} -E touch ${corpus}/.stamp
    DEPENDS ${seeds}
    COMMENT "${A_COMMENT}")
  add_custom_target(parlor_fuzz_${area}_corpus ALL DEPENDS ${corpus}/.stamp)
endfunction()
