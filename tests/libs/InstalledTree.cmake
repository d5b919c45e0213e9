cmake_minimum_required(VERSION 3.25)

# Installs the project into a fresh prefix, then configures, builds and runs a
# small outside program that finds the three libraries with find_package, and
# asks pkg-config for their flags.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    set(run_output "${output}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(library ZorvAccountQt ZorvUpdateQt ZorvFeedbackQt)
    file(GLOB_RECURSE versioned ${prefix}/lib*/lib${library}.so.1.0.0)
    file(GLOB_RECURSE soname ${prefix}/lib*/lib${library}.so.1)
    if(NOT versioned OR NOT soname)
        message(FATAL_ERROR "lib${library}.so.1.0.0 with its soname link is not installed")
    endif()
endforeach()
foreach(header ZorvAccount/Client.h ZorvUpdate/Client.h ZorvFeedback/Feedback.h)
    if(NOT EXISTS ${prefix}/include/${header})
        message(FATAL_ERROR "${header} is not installed")
    endif()
endforeach()

run("configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release -Wno-dev)
run("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run("consumer" ${WORK_DIR}/build/consumer)
if(NOT run_output STREQUAL "1.2.3 https://feedback.zorvelidane.example/?tags=notes\n")
    message(FATAL_ERROR "consumer printed: ${run_output}")
endif()

file(GLOB_RECURSE pc_files ${prefix}/*/ZorvAccountQt.pc)
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
    pkg-config --cflags --libs ZorvAccountQt ZorvUpdateQt ZorvFeedbackQt)
separate_arguments(flags UNIX_COMMAND "${run_output}")
set(found_headers FALSE)
set(found_libraries FALSE)
foreach(flag IN LISTS flags)
    string(SUBSTRING "${flag}" 2 -1 path)
    if(flag MATCHES "^-I" AND EXISTS "${path}/ZorvAccount/Client.h")
        set(found_headers TRUE)
    elseif(flag MATCHES "^-L" AND EXISTS "${path}/libZorvUpdateQt.so")
        set(found_libraries TRUE)
    endif()
endforeach()
foreach(library ZorvAccountQt ZorvUpdateQt ZorvFeedbackQt)
    if(NOT "-l${library}" IN_LIST flags)
        message(FATAL_ERROR "pkg-config gave no -l${library}: ${run_output}")
    endif()
endforeach()
if(NOT found_headers OR NOT found_libraries)
    message(FATAL_ERROR "pkg-config does not point at the installed tree: ${run_output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
