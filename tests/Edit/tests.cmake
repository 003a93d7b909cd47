orvanta_add_test_folder(Edit)
# The tests sit in folders named like Edit's; the fixtures they share stay
# here.
file(GLOB EDIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Edit/*/*.cpp)
target_sources(test_Edit PRIVATE ${EDIT_TEST_SOURCES})
# The export test reads the shared library's dynamic symbols.
target_compile_definitions(test_Edit PRIVATE ORVANTA_CORE_LIBRARY="$<TARGET_FILE:OrvantaCore>")
add_dependencies(test_Edit OrvantaCore)
# The sound tests use the audio folder's fixtures.
target_sources(test_Edit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Audio/AudioFixtures.cpp)
target_sources(test_Edit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Effects/Common/KeyReference.cpp)
