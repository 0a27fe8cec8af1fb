# ll_module(<name> [PUBLIC ...] [PRIVATE ...])
# A module is the folder src/<name>: every .cpp below it goes into the static library ll_<name>.
# Files are globbed so that adding a file needs no edit here.
function(ll_module name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(ll_${name} STATIC ${srcs})
  target_include_directories(ll_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(ll_${name} ${ARGN})
endfunction()

# ll_unit_tests(<module> [libraries...]): tests/unit/<module>/*_test.cpp into unit_<module>.
function(ll_unit_tests module)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/${module}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(unit_${module} ${srcs})
  target_link_libraries(unit_${module} PRIVATE ll_${module} ${ARGN} GTest::gmock GTest::gtest_main)
  target_include_directories(unit_${module} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(unit_${module} PRIVATE -Wconversion -Wsign-conversion)
  target_compile_definitions(unit_${module} PRIVATE
    LL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(unit_${module} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
