orvanta_add_test_folder(Edit)
# The export test reads the shared library's dynamic symbols.
target_compile_definitions(test_Edit PRIVATE ORVANTA_CORE_LIBRARY="$<TARGET_FILE:OrvantaCore>")
add_dependencies(test_Edit OrvantaCore)
# The sound tests use the audio folder's fixtures.
target_sources(test_Edit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Audio/AudioFixtures.cpp)
target_sources(test_Edit PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Effects/Common/KeyReference.cpp)
