# The installed copy and hosts built against it. Not in the sanitizer
# builds: a host without the sanitizer runtime cannot load their library.
if(ORVANTA_SANITIZE OR ORVANTA_TSAN)
  return()
endif()
orvanta_add_test_folder(Install)
target_sources(test_Install PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Task/MediaChecks.cpp)
target_compile_definitions(test_Install PRIVATE
  ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  ORVANTA_BUILD_DIR="${PROJECT_BINARY_DIR}"
  ORVANTA_CMAKE="${CMAKE_COMMAND}"
  ORVANTA_CXX="${CMAKE_CXX_COMPILER}"
  ORVANTA_JAVA="${Java_JAVA_EXECUTABLE}"
  ORVANTA_JAR="${Java_JAR_EXECUTABLE}")
# What cmake --install copies.
add_dependencies(test_Install OrvantaCore qkedit)
