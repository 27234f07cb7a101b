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

# zk_add_subsystem(NAME SOURCES... [DEPS targets...]) defines the static
# library zk_<NAME> for one framework folder and adds it to ZKFramework.
function(zk_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(zk_${name} STATIC ${ARG_SOURCES})
    target_include_directories(zk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/ZKFramework)
    target_link_libraries(zk_${name} PUBLIC zk_base ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY ZK_SUBSYSTEM_LIBRARIES zk_${name})
endfunction()
