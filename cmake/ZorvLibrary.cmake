# zorv_shared_library(<target> ALIAS <name> VERSION <x.y.z> DESCRIPTION <text>
#                     QT_COMPONENTS <components...> PKG_REQUIRES <modules...>)
# Makes <target> a versioned shared library with the public headers under
# include/, exported as Zorv::<name>, installed with its headers, a CMake
# package (<target>Config.cmake and its version file) and a pkg-config file.
# Only symbols of the Zorv namespaces leave the library (ZorvLibrary.map).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZORV_LIBRARY_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

function(zorv_shared_library target)
    cmake_parse_arguments(ARG "" "ALIAS;VERSION;DESCRIPTION" "QT_COMPONENTS;PKG_REQUIRES" ${ARGN})
    string(REGEX MATCH "^[0-9]+" soversion "${ARG_VERSION}")

    add_library(Zorv::${ARG_ALIAS} ALIAS ${target})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${target}
        EXPORT_NAME ${ARG_ALIAS}
        VERSION ${ARG_VERSION}
        SOVERSION ${soversion}
        LINK_DEPENDS ${ZORV_LIBRARY_TEMPLATES}/ZorvLibrary.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${ZORV_LIBRARY_TEMPLATES}/ZorvLibrary.map)
    # The debug information describes the ABI, which the tests compare with
    # the released one (abidiff).
    target_compile_options(${target} PRIVATE -g)

    install(TARGETS ${target} EXPORT ${target}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

    set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
    install(EXPORT ${target}Targets NAMESPACE Zorv:: DESTINATION ${package_dir})

    set(ZORV_PACKAGE_TARGET ${target})
    list(JOIN ARG_QT_COMPONENTS " " ZORV_PACKAGE_QT_COMPONENTS)
    configure_package_config_file(${ZORV_LIBRARY_TEMPLATES}/ZorvLibraryConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        INSTALL_DESTINATION ${package_dir})
    write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        VERSION ${ARG_VERSION}
        COMPATIBILITY SameMajorVersion)
    install(FILES
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake
        ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
        DESTINATION ${package_dir})

    set(ZORV_PC_NAME ${target})
    set(ZORV_PC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(ZORV_PC_VERSION ${ARG_VERSION})
    list(JOIN ARG_PKG_REQUIRES " " ZORV_PC_REQUIRES)
    # Relative to the .pc file, so the installed tree may be moved.
    file(RELATIVE_PATH ZORV_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" ZORV_PC_TO_PREFIX "${ZORV_PC_TO_PREFIX}")
    configure_file(${ZORV_LIBRARY_TEMPLATES}/ZorvLibrary.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
