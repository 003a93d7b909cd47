orvanta_add_test_folder(Text)

# Replaces the global operator new to count allocations, so it runs in an
# executable of its own.
add_executable(test_TextAllocation ${CMAKE_CURRENT_SOURCE_DIR}/Text/allocation/AnimationAllocationTest.cpp)
target_link_libraries(test_TextAllocation PRIVATE OrvantaObjects OrvantaTestSupport GTest::gtest_main)
orvanta_test_target_options(test_TextAllocation)
gtest_discover_tests(test_TextAllocation
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS Text TIMEOUT 300)
