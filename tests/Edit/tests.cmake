orvanta_add_test_folder(Edit)
# The export test reads the shared library's dynamic symbols.
target_compile_definitions(test_Edit PRIVATE ORVANTA_CORE_LIBRARY="$<TARGET_FILE:OrvantaCore>")
add_dependencies(test_Edit OrvantaCore)
