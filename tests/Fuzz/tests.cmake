orvanta_add_test_folder(Fuzz)
# The fuzz entry points, run over the kept inputs and the seeds.
target_sources(test_Fuzz PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/FuzzTargets.cpp)
target_include_directories(test_Fuzz PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(test_Fuzz PRIVATE ORVANTA_FUZZ_SEED_DIR="${PROJECT_SOURCE_DIR}/fuzz/seeds")
