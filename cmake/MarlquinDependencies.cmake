find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
# Debian ships json-c's CMake package without a version file: no version here.
find_package(json-c CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
# cpp-httplib is a compiled library on Debian; its pkg-config flags must be
# used exactly as they are, or the ABI differs from the library's build.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(MARLQUIN_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(MARLQUIN_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
