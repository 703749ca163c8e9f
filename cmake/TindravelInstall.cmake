# What `cmake --install` (make install PREFIX=DIR) puts into DIR: the static
# libraries in lib/, their headers in include/tindravel/ (set by
# tindravel_subsystem), the run-time libraries the library loads by name in
# lib/tindravel/ (set by tindravel_runtime_library), lib/pkgconfig/tindravel.pc and
# the CMake package Tindravel in lib/cmake/Tindravel/. Both give a program that
# links the library a run path naming lib/tindravel/. Nothing installed names the source or build folder: the
# package finds itself from its own location, the .pc file from ${pcfiledir}.

include(CMakePackageConfigHelpers)

install(TARGETS tindravel_library EXPORT TindravelTargets)
install(EXPORT TindravelTargets NAMESPACE Tindravel:: DESTINATION ${TINDRAVEL_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TindravelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TindravelConfig.cmake INSTALL_DESTINATION ${TINDRAVEL_INSTALL_CMAKEDIR}
  NO_SET_AND_CHECK_MACRO)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TindravelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TindravelConfig.cmake ${CMAKE_BINARY_DIR}/TindravelConfigVersion.cmake
  ${CMAKE_SOURCE_DIR}/cmake/TindravelDependencies.cmake DESTINATION ${TINDRAVEL_INSTALL_CMAKEDIR})

# tindravel.pc twice from one template: installed, and in the build folder for
# programs built by hand against the build tree (headers from the source folder,
# libraries from lib/ of the build folder; README, Using the library).
list(TRANSFORM TINDRAVEL_LIBRARIES PREPEND -ltindravel_ OUTPUT_VARIABLE TINDRAVEL_PC_LIBS)
list(JOIN TINDRAVEL_PC_LIBS " " TINDRAVEL_PC_LIBS)
file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(TINDRAVEL_PC_PATHS "prefix=\${pcfiledir}/${pc_to_prefix}
includedir=\${prefix}/${TINDRAVEL_INSTALL_INCLUDEDIR}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
runtimedir=\${prefix}/${TINDRAVEL_INSTALL_RUNTIMEDIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tindravel.pc.in ${CMAKE_BINARY_DIR}/install/tindravel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/tindravel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(TINDRAVEL_PC_PATHS "# The library as built in this build folder, not installed.
includedir=${CMAKE_SOURCE_DIR}
libdir=${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}
runtimedir=${TINDRAVEL_RUNTIME_OUTPUT_DIR}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tindravel.pc.in ${CMAKE_BINARY_DIR}/tindravel.pc @ONLY)
