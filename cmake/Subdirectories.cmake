# Adds every direct subfolder of the current source folder that has a
# CMakeLists.txt, in name order, so a new subsystem only adds its own folder.
function(zk_add_all_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# zk_include_root(TARGET ENTRIES...) gives TARGET a public include root of its
# own in the build tree whose ZKFramework folder holds links to ENTRIES only
# (folders or headers of the framework). Includes name the framework path
# (<ZKFramework/Core/ServerRequest.h>), so a file sees exactly the subsystems
# its target links, and an include of a subsystem that is not declared fails
# to compile.
function(zk_include_root target)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root}/ZKFramework)
    foreach(entry IN LISTS ARGN)
        get_filename_component(entry_name ${entry} NAME)
        file(CREATE_LINK ${entry} ${root}/ZKFramework/${entry_name} SYMBOLIC)
    endforeach()
    # An installed framework has the same layout under <prefix>/include, so
    # its include root is the system's own and adds no generic names to it.
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>
                                                $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

# zk_add_subsystem(NAME SOURCES... [DEPS targets...]) defines the static
# library zk_<NAME> for one framework folder and adds it to ZKFramework (an
# install names it ZKFramework::<NAME>). DEPS
# are the subsystems (and libraries) it builds on: only their headers are
# visible to it.
function(zk_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(zk_${name} STATIC ${ARG_SOURCES})
    zk_include_root(zk_${name} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(zk_${name} PUBLIC zk_base ${ARG_DEPS})
    set_target_properties(zk_${name} PROPERTIES EXPORT_NAME ${name})
    set_property(GLOBAL APPEND PROPERTY ZK_SUBSYSTEM_LIBRARIES zk_${name})
endfunction()
