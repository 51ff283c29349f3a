# engine_module(<name> [DEPS <targets>...])
#   A static library from every .cpp in the current source folder (main.cpp excepted: a folder's
#   program is added by its own CMakeLists). Includes are relative to the repository root.
#   A module links only modules below it in ENGINE_MODULES, so the libraries never form a cycle.
function(engine_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "_" "/" own_dir ${name})
  list(FIND ENGINE_MODULES ${own_dir} own_rank)
  foreach(dep IN LISTS ARG_DEPS)
    string(REPLACE "_" "/" dep_dir ${dep})
    list(FIND ENGINE_MODULES ${dep_dir} dep_rank)
    if(own_rank GREATER_EQUAL 0 AND dep_rank GREATER_EQUAL own_rank)
      message(FATAL_ERROR "${name} may not link ${dep}: it is not below ${name} in ENGINE_MODULES")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder whose code has not landed yet: headers only, so dependants still configure.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} ${scope} ${ARG_DEPS} Threads::Threads)
endfunction()

# engine_tests(<module> [DEPS <targets>...] [EXCLUDE <files>...] [SEPARATE <files>...])
#   One GoogleTest program per module from every .cpp in the current tests folder but the excluded ones (test
#   helpers that are built on their own). The SEPARATE files are compiled each on its own, outside the batches
#   of the unity build (files that define the same short names for their own use).
function(engine_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;SEPARATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(target test_${module})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Built in batches of test files compiled as one (a unity build) over a precompiled header of GoogleTest and the
  # standard headers most of them use: the same code compiled in a fraction of the time, which keeps a clean
  # build of the tests short on a small machine. ENGINE_TEST_BATCH is the number of files a batch holds.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ENGINE_TEST_BATCH})
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <filesystem> <fstream> <functional>
                            <memory> <string> <vector>)
  foreach(separate IN LISTS ARG_SEPARATE)
    set_source_files_properties(${separate} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  # Tests never need a display or a sound card.
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy"
    DISCOVERY_TIMEOUT 60)
endfunction()

# engine_embed_lua(<module> <header> <file>...)
#   Builds the Lua source files into the generated header <header> (a path under the generated folder, such as
#   "core/ui/builtin_lua.h") as kLuaSource_<name> byte arrays, and makes <module> depend on it.
function(engine_embed_lua module header)
  set(out ${CMAKE_BINARY_DIR}/generated/${header})
  set(inputs)
  foreach(f IN LISTS ARGN)
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  string(REPLACE ";" "\\;" inputs_arg "${inputs}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DINPUTS=${inputs_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_lua.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed_lua.cmake
    COMMENT "Embedding Lua sources in ${header}")
  string(MAKE_C_IDENTIFIER ${header} id)
  add_custom_target(${module}_${id} DEPENDS ${out})
  add_dependencies(${module} ${module}_${id})
endfunction()

# engine_protos(<module> <unit>...)
#   Generates the messages <unit>.proto of the current source folder for protobuf's lite runtime into the shared
#   generated folder (so "<folder>/<unit>.pb.h" is found from every module) and compiles them into <module>.
#   Sets <module>_PROTO_FILES in the caller to the .proto paths.
function(engine_protos module)
  set(out ${CMAKE_BINARY_DIR}/generated)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(sources)
  set(files)
  foreach(unit IN LISTS ARGN)
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${unit}.proto)
    set(out_cc ${out}/${folder}/${unit}.pb.cc)
    add_custom_command(
      OUTPUT ${out_cc} ${out}/${folder}/${unit}.pb.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND protoc --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=lite:${out} ${src}
      DEPENDS ${src}
      COMMENT "protoc ${unit}.proto"
      VERBATIM)
    list(APPEND sources ${out_cc})
    list(APPEND files ${src})
  endforeach()
  target_sources(${module} PRIVATE ${sources})
  # Generated code is not ours to keep warning-free.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-w")
  set(${module}_PROTO_FILES ${files} PARENT_SCOPE)
endfunction()
