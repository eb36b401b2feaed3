# The installable library: one static library `kmdoc` made of the objects of
# the engine's targets, its public headers under include/kmdoc/, a CMake
# package (find_package(kmdoc) with the target kmdoc::kmdoc), a pkg-config
# file, and the emf2pdf command with its manual page.
#
#   cmake --install build --prefix P
#
# The folders whose headers are public; each one's target joins the library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KM_LIBRARY_FOLDERS platform support fonts engine metafile pdf security)
set(KM_LIBRARY_TARGETS km_platform km_support km_fonts km_engine km_pdf)

# The third-party libraries the library's code calls, as pkg-config modules:
# the installed package and kmdoc.pc require them. A library that a km_
# target starts to use must be named here too; the outside-project test
# (tests/install) fails to link otherwise.
set(KM_LIBRARY_REQUIRES fontconfig freetype2 libpng zlib libdeflate icu-uc libjpeg)
pkg_check_modules(KM_LIBRARY_DEPS REQUIRED IMPORTED_TARGET ${KM_LIBRARY_REQUIRES})
# The libraries the library opens at run time when it first needs them
# (platform/kmSharedLibrary.h): the package requires them to be installed
# and takes cairo's headers, which the public headers include, but programs
# do not link them, so that they load only when used.
set(KM_LIBRARY_OPENED cairo harfbuzz libcrypto)
pkg_check_modules(KM_LIBRARY_OPENED REQUIRED ${KM_LIBRARY_OPENED})

# The public headers: every header of those folders (they include each other
# by their plain names, so they sit in one folder) and the one-include header.
set(KM_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/kmdoc/kmdoc.h)
foreach(dir ${KM_LIBRARY_FOLDERS})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND KM_PUBLIC_HEADERS ${headers})
endforeach()
# A copy in the build tree, laid out as installed, for the examples built here.
set(KM_STAGED_INCLUDE ${PROJECT_BINARY_DIR}/include)
foreach(header ${KM_PUBLIC_HEADERS})
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${KM_STAGED_INCLUDE}/kmdoc/${name} COPYONLY)
endforeach()

set(KM_LIBRARY_OBJECTS)
foreach(target ${KM_LIBRARY_TARGETS})
  list(APPEND KM_LIBRARY_OBJECTS $<TARGET_OBJECTS:${target}>)
endforeach()
add_library(kmdoc STATIC ${KM_LIBRARY_OBJECTS})
add_library(kmdoc::kmdoc ALIAS kmdoc)
set_target_properties(kmdoc PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(kmdoc INTERFACE
  $<BUILD_INTERFACE:${KM_STAGED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(kmdoc INTERFACE cxx_std_20)
# The Flate worker runs on a thread of its own.
find_package(Threads REQUIRED)
target_link_libraries(kmdoc PUBLIC PkgConfig::KM_LIBRARY_DEPS Threads::Threads ${CMAKE_DL_LIBS})
# cairo's headers: here for the programs built in this tree; the installed
# package finds them where it is used (kmdocConfig.cmake).
target_include_directories(kmdoc SYSTEM INTERFACE "$<BUILD_INTERFACE:${KM_LIBRARY_OPENED_INCLUDE_DIRS}>")

install(FILES ${KM_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kmdoc)
install(TARGETS kmdoc EXPORT kmdocTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT kmdocTargets NAMESPACE kmdoc:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kmdoc)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kmdocConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kmdocConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kmdoc)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kmdocConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kmdocConfig.cmake ${PROJECT_BINARY_DIR}/kmdocConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kmdoc)

# kmdoc.pc finds its prefix from its own place, so the tree can be moved.
file(RELATIVE_PATH KM_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KM_PC_TO_PREFIX "${KM_PC_TO_PREFIX}")
string(REPLACE ";" " " KM_PC_REQUIRES "${KM_LIBRARY_REQUIRES}")
string(REPLACE ";" " " KM_PC_REQUIRES_PRIVATE "${KM_LIBRARY_OPENED}")
# dlopen: in libc since glibc 2.34, in libdl before.
set(KM_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND KM_PC_DL_LIBS " -l${lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kmdoc.pc.in ${PROJECT_BINARY_DIR}/kmdoc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kmdoc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET emf2pdf)
  install(TARGETS emf2pdf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/cli/emf2pdf.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
