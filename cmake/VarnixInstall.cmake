# Installation with `cmake --install`: the public header, the shared library with its SONAME
# links, a CMake package (find_package(Varnix) gives Varnix::Varnix, with a version file) and a
# pkg-config file varnix.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VARNIX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnix)

install(TARGETS Varnix EXPORT VarnixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/varnix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT VarnixTargets NAMESPACE Varnix:: FILE VarnixTargets.cmake DESTINATION ${VARNIX_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VarnixConfig.cmake
  INSTALL_DESTINATION ${VARNIX_PACKAGE_DIR})
# An ABI change raises the major version, which is also the SONAME.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VarnixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VarnixConfig.cmake ${PROJECT_BINARY_DIR}/package/VarnixConfigVersion.cmake
  DESTINATION ${VARNIX_PACKAGE_DIR})

# varnix.pc finds its prefix from its own place (${pcfiledir}), so the installed tree can be
# moved, or installed with `cmake --install --prefix`, without rewriting it.
set(VARNIX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${VARNIX_PC_DIR}")
  set(VARNIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VARNIX_PC_UP "/prefix/${VARNIX_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" VARNIX_PC_UP "${VARNIX_PC_UP}")
  set(VARNIX_PC_PREFIX "\${pcfiledir}/${VARNIX_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VARNIX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VARNIX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/varnix.pc.in ${PROJECT_BINARY_DIR}/package/varnix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/varnix.pc DESTINATION ${VARNIX_PC_DIR})
