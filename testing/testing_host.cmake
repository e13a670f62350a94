# The testing host: one library for every host the project tests and measures the filter with.
# fc_host_parts holds what they all share: the input object over a file in memory
# (memory_input.h), the filter's routines named from its entry table (filter_routines.h), and
# the loader that finds them in the built library at run time (filter_library.cpp). The test
# host of tests/support and the bench host link it and load the shipped library, as a real host
# does. fc_testing_host(NAME) adds the careful host (careful_host.h), which drives the filter and
# checks every call, the work bound it holds each call to, and the filter's objects built with
# the counting allocator (memory_accounting.cpp) in place of the platform's; the hostile-input
# tests and the fuzz targets use it. fc_output_readers reads fcdb's outputs back. fcdb and the plain-C example stay hosts of their own.
# Included by the top level, so that fuzz and bench builds, which build no test suite, have it,
# and cross builds, whose filter tests use fc_host_parts, too.

add_library(fc_host_parts STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/filter_library.cpp)
target_include_directories(fc_host_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  $<TARGET_PROPERTY:fcfilter,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(fc_host_parts PRIVATE FCFILTER_LIBRARY_PATH="$<TARGET_FILE:fcfilter>")
target_link_libraries(fc_host_parts PUBLIC ${CMAKE_DL_LIBS})
add_dependencies(fc_host_parts fcfilter)

# The strict readers of fcdb's outputs (output_readers.h), for the conversion fuzz target, its
# replay and the tests that read exports back. Native builds only: they need nlohmann_json and
# SQLite.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(SQLite3 REQUIRED)
  add_library(fc_output_readers STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/output_readers.cpp)
  target_include_directories(fc_output_readers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fc_output_readers PRIVATE nlohmann_json::nlohmann_json SQLite::SQLite3)
endif()

# Hand-made worst cases for the filter's work, written with the writer.
add_library(fc_crafted_cases STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/crafted_cases.cpp)
target_include_directories(fc_crafted_cases PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fc_crafted_cases PUBLIC fcwriter)

# fc_seed_corpus(NAME): the fuzz targets' seed corpus, written with the writer into seeds/ of the
# current binary folder by NAME_maker (fuzz/make_seeds.cpp) whenever the maker changes; the
# target NAME stands for the corpus.
function(fc_seed_corpus name)
  add_executable(${name}_maker ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_link_libraries(${name}_maker PRIVATE fc_crafted_cases fcwriter)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(OUTPUT ${out}/seeds.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/seeds
    COMMAND ${name}_maker ${out}/seeds
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/seeds.stamp
    DEPENDS ${name}_maker)
  add_custom_target(${name} ALL DEPENDS ${out}/seeds.stamp)
endfunction()

# fc_testing_host(NAME [OPTIONS flag...]): the careful host as the static library NAME, linked
# with NAME_filter, the filter's objects over the counting allocator; OPTIONS (instrumentation)
# apply to both.
function(fc_testing_host name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPTIONS")
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  fc_filter_objects(${name}_filter PLATFORM ${dir}/memory_accounting.cpp OPTIONS ${arg_OPTIONS})
  target_include_directories(${name}_filter PRIVATE ${dir})
  add_library(${name} STATIC ${dir}/careful_host.cpp ${dir}/work_bound.cpp)
  target_compile_options(${name} PRIVATE ${arg_OPTIONS})
  target_link_libraries(${name} PUBLIC fc_host_parts ${name}_filter)
endfunction()
