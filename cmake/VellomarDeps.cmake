# The outside packages, found once for the whole tree (scripts/install-deps.sh installs them).
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.81 REQUIRED COMPONENTS filesystem thread system regex date_time iostreams chrono)
# Debian 12 ships Boost.JSON headers only (no compiled library): users include
# <boost/json/src.hpp> in exactly one source file of their target.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JANSSON REQUIRED IMPORTED_TARGET jansson)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(CURL REQUIRED)
find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(vl_tinyxml INTERFACE)
target_include_directories(vl_tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
# Debian's TinyXML is built with STL support; its headers must see the same switch.
target_compile_definitions(vl_tinyxml INTERFACE TIXML_USE_STL)
target_link_libraries(vl_tinyxml INTERFACE ${TINYXML_LIBRARY})

# Desktop programs. Their targets switch AUTOMOC on themselves.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Test)
