cmake_minimum_required(VERSION 3.25)

# Installs the project into a fresh prefix, checks what a desktop reads and
# starts the installed program.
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

if(NOT EXISTS ${prefix}/bin/zorvelidane-notes)
    message(FATAL_ERROR "the program is not installed in bin/")
endif()

set(desktop ${prefix}/share/applications/example.zorvelidane.notes.desktop)
if(NOT EXISTS ${desktop})
    message(FATAL_ERROR "no desktop entry in share/applications")
endif()
run("desktop-file-validate" desktop-file-validate ${desktop})
if(NOT run_output STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${run_output}")
endif()
file(STRINGS ${desktop} lines)
foreach(expected "Exec=zorvelidane-notes" "Icon=example.zorvelidane.notes" "Name=Zorvelidane Notes")
    if(NOT expected IN_LIST lines)
        message(FATAL_ERROR "the desktop entry lacks ${expected}")
    endif()
endforeach()

foreach(size 16 24 32 48 64 128 256)
    set(icon ${prefix}/share/icons/hicolor/${size}x${size}/apps/example.zorvelidane.notes.png)
    if(NOT EXISTS ${icon})
        message(FATAL_ERROR "no ${size} pixel icon in share/icons/hicolor")
    endif()
    # The PNG header holds the width and height as big-endian words at bytes 16 and 20.
    file(READ ${icon} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 8 width)
    string(SUBSTRING "${header}" 40 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(FATAL_ERROR "the ${size} pixel icon is ${width}x${height}")
    endif()
endforeach()

set(metainfo ${prefix}/share/metainfo/example.zorvelidane.notes.metainfo.xml)
if(NOT EXISTS ${metainfo})
    message(FATAL_ERROR "no metainfo in share/metainfo")
endif()
run("appstreamcli validate" appstreamcli validate --no-net --pedantic ${metainfo})

run("start" bash ${CMAKE_CURRENT_LIST_DIR}/start-installed.sh ${prefix}/bin/zorvelidane-notes)

file(REMOVE_RECURSE ${WORK_DIR})
