# Run by CTest when it reads the test list: asks a test program for its test suites and adds one test
# per suite, so each suite pays a program start (sanitizer and toolkit set-up) once, not every test.
# Set by the caller: PELORIN_TEST_PROGRAM, PELORIN_TEST_LABEL, PELORIN_TEST_SERIAL.
execute_process(COMMAND "${PELORIN_TEST_PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 60)
get_filename_component(program_name "${PELORIN_TEST_PROGRAM}" NAME)
if(NOT listed EQUAL 0)
    # Shown as a failing test with the program's own output.
    add_test("${program_name}.ListsItsTests" "${PELORIN_TEST_PROGRAM}" --gtest_list_tests)
    return()
endif()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # Suite lines end in a dot, parameterised ones have a comment after it; test lines are indented.
    if(NOT line MATCHES "^([^ ]+)\\.( .*)?$")
        continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${PELORIN_TEST_PROGRAM}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES LABELS "${PELORIN_TEST_LABEL}"
        RUN_SERIAL "${PELORIN_TEST_SERIAL}")
endforeach()
