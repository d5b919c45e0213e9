# zorv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [KEYRING] [TIMEOUT <s>])
# Builds a Qt Test executable and registers it with CTest. Each run gets its
# own HOME, TMPDIR, XDG_RUNTIME_DIR and NOTES_DATA_DIR; KEYRING also gives it
# a private D-Bus session with an unlocked gnome-keyring secret service.
# Instrumented builds run several times slower: they scale every time-out.
set(ZORV_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test's time-out")

function(zorv_add_test name)
    cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    set(isolate ${PROJECT_SOURCE_DIR}/tests/run-isolated.sh)
    if(ARG_KEYRING)
        add_test(NAME ${name} COMMAND ${isolate} --keyring $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${isolate} $<TARGET_FILE:${name}>)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${ZORV_TEST_TIMEOUT_SCALE}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false"
        TIMEOUT ${ARG_TIMEOUT})
endfunction()
