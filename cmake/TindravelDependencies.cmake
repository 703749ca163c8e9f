# The outside libraries beneath Tindravel's static libraries, as the targets those
# link. The build reads this file, and so does the installed package's
# TindravelConfig.cmake, so a program of one's own finds them exactly as the build
# did. Inside find_package(Tindravel) a missing library makes the package not found
# (with the reason); in the build it stops the configuration.

include(CMakeFindDependencyMacro)

macro(_tindravel_find_dependency)
  if(CMAKE_FIND_PACKAGE_NAME)
    find_dependency(${ARGN})
  else()
    find_package(${ARGN} REQUIRED)
  endif()
endmacro()

macro(_tindravel_dependency_missing what)
  if(CMAKE_FIND_PACKAGE_NAME)
    set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "${what} not found")
    set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
    return()
  else()
    message(FATAL_ERROR "${what} not found")
  endif()
endmacro()

# platform/: the loader, threads, and drawing over Cairo, pixman, fontconfig, FreeType.
_tindravel_find_dependency(Threads)
_tindravel_find_dependency(PkgConfig)
pkg_check_modules(TINDRAVEL_DRAWING QUIET IMPORTED_TARGET cairo pixman-1 fontconfig freetype2)
if(NOT TINDRAVEL_DRAWING_FOUND)
  _tindravel_dependency_missing("cairo, pixman-1, fontconfig or freetype2 (pkg-config)")
endif()
# foundation/: zlib streams and Boost.Iostreams.
_tindravel_find_dependency(ZLIB)
_tindravel_find_dependency(Boost COMPONENTS iostreams)
# image/: downloads through libcurl.
_tindravel_find_dependency(CURL)
# codecs/: JPEG, PNG, TIFF, JBIG-KIT, LittleCMS.
_tindravel_find_dependency(JPEG)
_tindravel_find_dependency(PNG)
_tindravel_find_dependency(TIFF)
pkg_check_modules(TINDRAVEL_LCMS2 QUIET IMPORTED_TARGET lcms2)
if(NOT TINDRAVEL_LCMS2_FOUND)
  _tindravel_dependency_missing("lcms2 (pkg-config)")
endif()
# JBIG-KIT ships neither a CMake package nor a pkg-config file.
if(NOT TARGET Tindravel::jbig)
  find_library(TINDRAVEL_JBIG_LIBRARY NAMES jbig)
  find_path(TINDRAVEL_JBIG_INCLUDE_DIR NAMES jbig.h)
  if(NOT TINDRAVEL_JBIG_LIBRARY OR NOT TINDRAVEL_JBIG_INCLUDE_DIR)
    _tindravel_dependency_missing("JBIG-KIT (libjbig and jbig.h)")
  endif()
  add_library(Tindravel::jbig UNKNOWN IMPORTED)
  set_target_properties(Tindravel::jbig PROPERTIES IMPORTED_LOCATION "${TINDRAVEL_JBIG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${TINDRAVEL_JBIG_INCLUDE_DIR}")
endif()
