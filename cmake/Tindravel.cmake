# Shared build helpers.

# Folder of committed test fixtures (small files made with Debian's tools).
set(TINDRAVEL_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)

# tindravel_add_tests(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem; every test case becomes a CTest test.
function(tindravel_add_tests name)
  if(NOT TINDRAVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock pthread)
  target_compile_definitions(${name} PRIVATE
    TINDRAVEL_TEST_DATA="${TINDRAVEL_TEST_DATA}"
    TINDRAVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
