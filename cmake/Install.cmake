# cmake --install: the shared library, the public headers under
# include/orvanta, a CMake package exporting Orvanta::Core, a pkg-config
# file and the Java classes of the bindings.
include(CMakePackageConfigHelpers)

set(ORVANTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvantaCore)

install(TARGETS OrvantaCore EXPORT OrvantaCoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT OrvantaCoreTargets NAMESPACE Orvanta:: DESTINATION ${ORVANTA_CMAKE_DIR})

# The public set: the process interface and the editing model's headers.
file(GLOB ORVANTA_PUBLIC_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/orvanta/*.h
  ${PROJECT_SOURCE_DIR}/Edit/include/*.h)
install(FILES ${ORVANTA_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvantaCoreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvantaCoreConfig.cmake
  INSTALL_DESTINATION ${ORVANTA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvantaCoreConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvantaCoreConfig.cmake ${PROJECT_BINARY_DIR}/OrvantaCoreConfigVersion.cmake
  DESTINATION ${ORVANTA_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved.
file(RELATIVE_PATH ORVANTA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORVANTA_PC_TO_PREFIX "${ORVANTA_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvanta-core.pc.in ${PROJECT_BINARY_DIR}/orvanta-core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvanta-core.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET qkedit)
  install_jar(qkedit DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()
