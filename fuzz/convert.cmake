# The conversion target: the sources of fcdb's libraries it needs compiled again with
# instrumentation, and a copy of the filter built as the shared library fcdb loads.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Threads REQUIRED)
set(fc_fuzz_core_sources)
foreach(lib fcdb_core fcdb_libraries fcdb_inspect fcdb_input fcdb_encoding fcdb_recover fcdb_host fcdb_checks fcdb_open fcdb_output fcdb_sql_text fcdb_types fcdb_formats
    fcdb_export fcdb_context)
  get_target_property(fc_lib_dir ${lib} SOURCE_DIR)
  get_target_property(fc_lib_sources ${lib} SOURCES)
  foreach(src IN LISTS fc_lib_sources)
    list(APPEND fc_fuzz_core_sources ${fc_lib_dir}/${src})
  endforeach()
endforeach()
add_library(fuzz_fcdb_core STATIC ${fc_fuzz_core_sources})
target_include_directories(fuzz_fcdb_core PUBLIC ${fc_lib_dir} $<TARGET_PROPERTY:fcfilter,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(fuzz_fcdb_core PRIVATE $<TARGET_PROPERTY:fcdb_host,COMPILE_DEFINITIONS>)
target_link_libraries(fuzz_fcdb_core PUBLIC fcformat CLI11::CLI11 nlohmann_json::nlohmann_json SQLite::SQLite3
  Threads::Threads ${CMAKE_DL_LIBS})
# clang warns about things gcc does not; fcdb's own build is gcc's.
target_compile_options(fuzz_fcdb_core PRIVATE ${FC_FUZZ_COMPILE} -Wno-error)

get_target_property(fc_filter_dir fcfilter SOURCE_DIR)
fc_filter_objects(fuzz_filter_objects_posix PLATFORM ${fc_filter_dir}/platform/memory_posix.cpp OPTIONS ${FC_FUZZ_COMPILE})
add_library(fuzz_fcfilter SHARED $<TARGET_OBJECTS:fuzz_filter_objects_posix>)
target_link_options(fuzz_fcfilter PRIVATE ${FC_FUZZ_FLAGS})
set_target_properties(fuzz_fcfilter PROPERTIES OUTPUT_NAME fcfilter LIBRARY_OUTPUT_DIRECTORY
  ${CMAKE_CURRENT_BINARY_DIR}/filter)

add_executable(fuzz_convert convert_fuzz.cpp)
target_compile_options(fuzz_convert PRIVATE ${FC_FUZZ_COMPILE})
target_compile_definitions(fuzz_convert PRIVATE FUZZ_FILTER_PATH="$<TARGET_FILE:fuzz_fcfilter>")
target_link_libraries(fuzz_convert PRIVATE fuzz_fcdb_core fc_output_readers)
target_link_options(fuzz_convert PRIVATE ${FC_FUZZ_FLAGS} -fsanitize=fuzzer)
add_dependencies(fuzz_convert fuzz_fcfilter)
