# Shared build helpers.

# Folder of committed test fixtures (small files made with Debian's tools).
set(TINDRAVEL_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)

# Headers nearly every test file includes, precompiled once per test program.
set(TINDRAVEL_TEST_PCH <gtest/gtest.h> <algorithm> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <sstream> <string> <vector>)

# The program whose precompiled test headers every test program reuses, made on the
# first call: an empty program compiled as the test programs are (the same options
# and position-independent code: GCC refuses a header compiled otherwise, and the
# test file is then parsed whole; -Winvalid-pch says so), so that building one test
# program does not build another.
function(tindravel_test_pch_owner out)
  set(owner tindravel_test_pch)
  if(NOT TARGET ${owner})
    set(source ${CMAKE_BINARY_DIR}/tindravel_test_pch.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    # Not ENABLE_EXPORTS: its <target>_EXPORTS macro would be in the header, and no
    # test program defines this program's.
    add_executable(${owner} ${source})
    target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock pthread)
    target_compile_options(${owner} PRIVATE -O0)
    target_precompile_headers(${owner} PRIVATE ${TINDRAVEL_TEST_PCH})
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# tindravel_add_tests(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per subsystem; every test case becomes a CTest test,
# labelled with the executable's name (ctest -L codecs_tests runs one subsystem).
function(tindravel_add_tests name)
  if(NOT TINDRAVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  # Not exporting its symbols, as a user's program does not: the run-time libraries
  # it loads are handed what they call of it (platform/runtime_host.h).
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock pthread)
  # The code under test keeps its own optimisation; the test bodies (assertion macros,
  # tables of cases) cost far more to optimise than they ever run, so they are not
  # optimised (in the sanitizer build they are still instrumented).
  target_compile_options(${name} PRIVATE -O0)
  # GoogleTest's header is much of a test file's compile time: parsed once per build
  # for all the test programs, by the small program below.
  tindravel_test_pch_owner(owner)
  target_precompile_headers(${name} REUSE_FROM ${owner})
  target_compile_definitions(${name} PRIVATE
    TINDRAVEL_TEST_DATA="${TINDRAVEL_TEST_DATA}"
    TINDRAVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()

# tindravel_subsystem(<name> [LIBS <targets...>] [TEST_LIBS <targets...>] [SUBDIRS <folders...>]
#                     [HEADERS <files...>])
# The static library of a subsystem folder: every .cpp of the folder and of the
# sub-folders named in SUBDIRS (no others); its tests: every .cpp under tests/.
# Installed with it: every header of those folders and the HEADERS named (headers
# of a sub-folder that builds something else, which the folder's headers include).
function(tindravel_subsystem name)
  cmake_parse_arguments(S "" "" "LIBS;TEST_LIBS;SUBDIRS;HEADERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${S_SUBDIRS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND sources ${sub_sources})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${S_LIBS})
  # The file carries the project's name (libtindravel_exif.a): a bare libexif.a or
  # libimage.a beside a program's other libraries would hide the system's own.
  set_target_properties(${name} PROPERTIES OUTPUT_NAME tindravel_${name})
  # The headers need C++20; a program that links the library is compiled with it.
  target_compile_features(${name} PUBLIC cxx_std_20)
  # The folder's headers and those of its SUBDIRS, installed under
  # include/tindravel/ with their folders, as the sources include them.
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(sub ${S_SUBDIRS})
    file(GLOB sub_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    list(APPEND headers ${sub_headers})
  endforeach()
  list(APPEND headers ${S_HEADERS})
  target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_SOURCE_DIR} FILES ${headers})
  # Also for users of a CMake older than file sets (3.23).
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:${TINDRAVEL_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${name} EXPORT TindravelTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${TINDRAVEL_INSTALL_INCLUDEDIR})
  set_property(GLOBAL APPEND PROPERTY TINDRAVEL_LIBRARIES ${name})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    tindravel_add_tests(${name}_tests SOURCES ${tests} LIBS ${name} ${S_TEST_LIBS})
  endif()
endfunction()

# tindravel_runtime_library(<target> <file name> [TEST] SOURCES <files...>)
# A library the library's loader binds at run time by file name (MSVFW32.DLL,
# QORJ2K50.DLL, ...): a module named <file name>.DLL, built into bin/ beside the
# programs and installed into lib/tindravel/. It needs nothing of the program that
# loads it: the platform functions it calls are handed to it when it is bound
# (platform/runtime_host.h), and the link refuses any other symbol it does not
# define or take from a library it links itself. TEST: one of the tests', neither
# installed nor built by `runtime_libraries`.
function(tindravel_runtime_library target file)
  cmake_parse_arguments(R "TEST" "" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${R_SOURCES} $<TARGET_OBJECTS:platform_runtime_host>)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file} SUFFIX ".DLL"
    LIBRARY_OUTPUT_DIRECTORY ${TINDRAVEL_RUNTIME_OUTPUT_DIR})
  # The sanitizers' run-time is the program's: their builds leave the check out.
  if(NOT TINDRAVEL_SANITIZE AND NOT TINDRAVEL_SANITIZE_THREADS)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
  if(NOT R_TEST)
    install(TARGETS ${target} LIBRARY DESTINATION ${TINDRAVEL_INSTALL_RUNTIMEDIR})
    set_property(GLOBAL APPEND PROPERTY TINDRAVEL_RUNTIME_TARGETS ${target})
  endif()
endfunction()
