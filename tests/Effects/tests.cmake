# One subfolder per family of effects, as in Render/Effects.
orvanta_add_test_folder(Effects RECURSE)
# The export test reads the shared library's dynamic symbols.
target_compile_definitions(test_Effects PRIVATE ORVANTA_CORE_LIBRARY="$<TARGET_FILE:OrvantaCore>")
add_dependencies(test_Effects OrvantaCore)
# The face-landmark host counts the frees of the buffers it hands out.
target_link_options(test_Effects PRIVATE "-Wl,--wrap=free")
