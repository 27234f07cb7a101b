# What the installed framework's targets name, found the way a package's
# config file should: find_dependency (which says which dependency is
# missing and lets the caller's find_package fail, QUIET or REQUIRED as it
# asked) and pkg-config modules checked without stopping the caller.
include(CMakeFindDependencyMacro)
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_dependency(Boost 1.74 COMPONENTS thread filesystem regex date_time system)
find_dependency(Threads)
find_dependency(PkgConfig)
foreach(module IN ITEMS "MOUNT;mount" "BLKID;blkid" "UDEV;libudev")
    list(GET module 0 prefix)
    list(GET module 1 name)
    if(NOT TARGET PkgConfig::${prefix})
        pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${name})
    endif()
    if(NOT TARGET PkgConfig::${prefix})
        set(ZKFramework_NOT_FOUND_MESSAGE "ZKFramework needs the pkg-config module ${name} (its -dev package)")
        set(ZKFramework_FOUND FALSE)
        return()
    endif()
endforeach()

if(NOT TARGET http_parser::http_parser)
    find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h)
    find_library(HTTP_PARSER_LIBRARY http_parser)
    if(NOT HTTP_PARSER_INCLUDE_DIR OR NOT HTTP_PARSER_LIBRARY)
        set(ZKFramework_NOT_FOUND_MESSAGE "ZKFramework needs http_parser (libhttp-parser-dev)")
        set(ZKFramework_FOUND FALSE)
        return()
    endif()
    add_library(http_parser::http_parser UNKNOWN IMPORTED)
    set_target_properties(http_parser::http_parser PROPERTIES
        IMPORTED_LOCATION ${HTTP_PARSER_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${HTTP_PARSER_INCLUDE_DIR})
endif()

if(NOT TARGET websocketpp::websocketpp)
    find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/version.hpp)
    if(NOT WEBSOCKETPP_INCLUDE_DIR)
        set(ZKFramework_NOT_FOUND_MESSAGE "ZKFramework needs websocketpp (libwebsocketpp-dev)")
        set(ZKFramework_FOUND FALSE)
        return()
    endif()
    add_library(websocketpp::websocketpp INTERFACE IMPORTED)
    set_target_properties(websocketpp::websocketpp PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${WEBSOCKETPP_INCLUDE_DIR})
endif()
