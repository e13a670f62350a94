# The testing host: one library for the hostile-input tests and the fuzz targets alike. It owns
# the careful host (careful_host.h), which drives the filter and checks every call, the work
# bound it holds each call to, and the filter's objects built with the counting allocator
# (memory_accounting.cpp) in place of the platform's; beside it the crafted worst-case files.
# The test host of tests/support and the bench host stay independent: they load the shipped
# library at run time, as fcdb and the plain-C example do. Included by the top level, so that
# fuzz builds, which build no test suite, have it too.

# Hand-made worst cases for the filter's work, written with the writer.
add_library(fc_crafted_cases STATIC ${CMAKE_CURRENT_LIST_DIR}/crafted_cases.cpp)
target_include_directories(fc_crafted_cases PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fc_crafted_cases PUBLIC fcwriter)

# fc_testing_host(NAME [OPTIONS flag...]): the careful host as the static library NAME, linked
# with NAME_filter, the filter's objects over the counting allocator; OPTIONS (instrumentation)
# apply to both.
function(fc_testing_host name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPTIONS")
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  fc_filter_objects(${name}_filter PLATFORM ${dir}/memory_accounting.cpp OPTIONS ${arg_OPTIONS})
  target_include_directories(${name}_filter PRIVATE ${dir})
  add_library(${name} STATIC ${dir}/careful_host.cpp ${dir}/work_bound.cpp)
  target_include_directories(${name} PUBLIC ${dir} $<TARGET_PROPERTY:fcfilter,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE ${arg_OPTIONS})
  target_link_libraries(${name} PUBLIC ${name}_filter)
endfunction()
