orvanta_add_test_folder(Task)
# The tests render the example templates of the source tree.
target_compile_definitions(test_Task PRIVATE ORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
