# Java tests of the bindings: each class below runs in its own JVM, which
# loads libOrvantaCore.so with System.load. Add a test class here.
set(ORVANTA_JNI_TEST_CLASSES
  ReachabilityTest
  SweepTest
  EditFlowTest
  ResourceTest
  ExportTest
  MediaTrackTest
  MediaExportTest
  TextTrackTest
  TrackEffectListTest
  AudioTest
  TrackTest
  TrackExportTest
  EffectTest
  ChildExportFlowTest)

file(GLOB_RECURSE JNI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Jni/java/*.java)
set(CMAKE_JAVA_COMPILE_FLAGS -encoding UTF-8 -Xlint:all)
add_jar(qkedit_tests SOURCES ${JNI_TEST_SOURCES} INCLUDE_JARS qkedit)
add_dependencies(qkedit_tests OrvantaCore)
get_target_property(ORVANTA_QKEDIT_JAR qkedit JAR_FILE)
get_target_property(ORVANTA_QKEDIT_TESTS_JAR qkedit_tests JAR_FILE)
get_target_property(ORVANTA_QKEDIT_HEADERS qkedit-native NATIVE_HEADERS_DIRECTORY)

# The sanitizer runtime must come first in a JVM; the JVM's own signals
# pass through it.
set(ORVANTA_JNI_ENV "")
# A class runs many exports in one JVM; under the sanitizers on a busy
# machine that takes minutes.
set(ORVANTA_JNI_TIMEOUT 300)
if(ORVANTA_SANITIZE)
  set(ORVANTA_JNI_TIMEOUT 900)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE ORVANTA_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  # With libstdc++ loaded from the start the runtime finds __cxa_throw.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
    OUTPUT_VARIABLE ORVANTA_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ORVANTA_JNI_ENV
    "LD_PRELOAD=${ORVANTA_ASAN_RUNTIME}:${ORVANTA_CXX_RUNTIME}"
    "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0")
endif()

foreach(cls IN LISTS ORVANTA_JNI_TEST_CLASSES)
  add_test(NAME Jni.${cls}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni -Xss4m
      -Dorvanta.library=$<TARGET_FILE:OrvantaCore>
      -Dorvanta.nativeHeaders=${ORVANTA_QKEDIT_HEADERS}
      -cp ${ORVANTA_QKEDIT_JAR}:${ORVANTA_QKEDIT_TESTS_JAR}
      com.morvane.qkedit.test.Harness ${cls})
  set_tests_properties(Jni.${cls} PROPERTIES
    LABELS Jni TIMEOUT ${ORVANTA_JNI_TIMEOUT}
    FAIL_REGULAR_EXPRESSION "FAIL |ERROR: AddressSanitizer|runtime error:"
    ENVIRONMENT "${ORVANTA_JNI_ENV}")
endforeach()

# C++ tests of the export task and its child process. The test program
# finds the export child's program beside itself, as the library does.
orvanta_add_test_folder(Jni)
target_link_libraries(test_Jni PRIVATE qkedit-native)
add_dependencies(test_Jni orvanta-edit-export)
file(CREATE_LINK ${PROJECT_BINARY_DIR}/orvanta-core ${CMAKE_CURRENT_BINARY_DIR}/orvanta-core SYMBOLIC)

# The effect-list tests use the example packages.
set_property(TEST Jni.TrackEffectListTest Jni.ChildExportFlowTest APPEND PROPERTY
  ENVIRONMENT "ORVANTA_EXAMPLES=${PROJECT_SOURCE_DIR}/examples/packages")

# Preloaded by a test into the export child to make it slow to start; plain
# code, so that it may come before a sanitizer's runtime.
add_library(orvanta-slow-start MODULE ${CMAKE_CURRENT_SOURCE_DIR}/Jni/preload/SlowStart.c)
set_property(TARGET orvanta-slow-start PROPERTY COMPILE_OPTIONS -Wall -Wextra)
set_property(TARGET orvanta-slow-start PROPERTY LINK_OPTIONS "")
add_dependencies(test_Jni orvanta-slow-start)
target_compile_definitions(test_Jni PRIVATE
  ORVANTA_SLOW_START_MODULE="$<TARGET_FILE:orvanta-slow-start>")
