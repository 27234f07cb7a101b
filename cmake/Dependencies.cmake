# Third-party libraries, all from Debian packages (scripts/packages.txt).
# An installed framework finds what its targets name with
# ZKFrameworkDependencies.cmake instead (find_dependency).
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem regex date_time system)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(MOUNT REQUIRED IMPORTED_TARGET mount)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

if(NOT TARGET http_parser::http_parser)
    find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h REQUIRED)
    find_library(HTTP_PARSER_LIBRARY http_parser REQUIRED)
    add_library(http_parser::http_parser UNKNOWN IMPORTED)
    set_target_properties(http_parser::http_parser PROPERTIES
        IMPORTED_LOCATION ${HTTP_PARSER_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${HTTP_PARSER_INCLUDE_DIR})
endif()

if(NOT TARGET websocketpp::websocketpp)
    find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/version.hpp REQUIRED)
    add_library(websocketpp::websocketpp INTERFACE IMPORTED)
    set_target_properties(websocketpp::websocketpp PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${WEBSOCKETPP_INCLUDE_DIR})
endif()
