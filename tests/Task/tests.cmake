orvanta_add_test_folder(Task)
# The tests render the example templates of the source tree.
target_compile_definitions(test_Task PRIVATE ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# A host that sees the library only through its exported symbols. Its
# renders fork children and count message queues, so its tests run alone.
add_executable(test_TaskHost
  ${CMAKE_CURRENT_SOURCE_DIR}/Task/host/ProcessHostTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Task/host/VariantsHostTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Task/host/DynamicHostTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Task/host/HostSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Task/MediaChecks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/TestUtil.cpp)
target_include_directories(test_TaskHost PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Render)
target_link_libraries(test_TaskHost PRIVATE OrvantaCore GTest::gtest_main Threads::Threads)
orvanta_test_target_options(test_TaskHost)
gtest_discover_tests(test_TaskHost
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS Task RUN_SERIAL TRUE TIMEOUT 600)

# The text tool of draw-text mode 0, run by the text tool tests.
if(TARGET Inkveld)
  add_dependencies(test_Task Inkveld)
  target_compile_definitions(test_Task PRIVATE ORVANTA_INKVELD_DIR="$<TARGET_FILE_DIR:Inkveld>/")
endif()
# The sub-text tests build dynamic templates with the manager tests' fixtures.
target_sources(test_Task PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Manager/DynamicFixtures.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Manager/ManagerFixtures.cpp)
target_include_directories(test_Task PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Manager)
