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

# engine_tests(<module> [DEPS <targets>...])
#   One GoogleTest program per module from every *_test.cpp in the current tests folder.
function(engine_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target test_${module})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Tests never need a display or a sound card.
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy"
    DISCOVERY_TIMEOUT 60)
endfunction()
