# kelvora_add_test(<name> [SOURCES <files...>] [LIBS <targets...>] [TARGET <program>]
#                  [LAB <lab file>] [PRIVATE_NETWORK] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
#
# One QtTest program per behaviour group, run on the offscreen platform.
#   SOURCES/LIBS     build the program <name> from these files (the test support library is always linked);
#   TARGET           run an existing program instead (the same test against another lab);
#   LAB              run it inside the private test network of tools/netns-run.sh, against the simulator answering for
#                    this lab (a file name in tools/simulator/labs, or a path);
#   PRIVATE_NETWORK  the program builds a network namespace of its own.
# Both network forms need root and carry the label e2e, so that `ctest -LE e2e` runs without root.
function(kelvora_add_test name)
    cmake_parse_arguments(ARG "PRIVATE_NETWORK" "TARGET;LAB;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    set(program ${ARG_TARGET})
    if(NOT program)
        set(program ${name})
        qt_add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE Qt6::Test kelvora_testsupport kelvora_common_cfg ${ARG_LIBS})
    endif()

    if(ARG_LAB)
        set(lab ${ARG_LAB})
        if(NOT IS_ABSOLUTE ${lab})
            set(lab ${PROJECT_SOURCE_DIR}/tools/simulator/labs/${lab})
        endif()
        add_test(NAME ${name}
            COMMAND ${PROJECT_SOURCE_DIR}/tools/netns-run.sh --lab ${lab} --sim $<TARGET_FILE:kelvora-sim>
                -- $<TARGET_FILE:${program}>)
    else()
        add_test(NAME ${name} COMMAND ${program})
    endif()

    set(timeout 300)
    if(ARG_TIMEOUT)
        set(timeout ${ARG_TIMEOUT})
    endif()
    set(environment ${ARG_ENVIRONMENT})
    if(NOT environment MATCHES "QT_QPA_PLATFORM=")
        list(APPEND environment "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
    if(ARG_LAB OR ARG_PRIVATE_NETWORK)
        set_tests_properties(${name} PROPERTIES LABELS e2e)
    endif()
endfunction()
