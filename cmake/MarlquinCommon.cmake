# One interface target carries the warnings, sanitizer and Qt safety settings;
# every target of the project links it.
add_library(marlquin_common INTERFACE)
target_compile_options(marlquin_common INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
target_include_directories(marlquin_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(marlquin_common INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(MARLQUIN_WERROR)
    target_compile_options(marlquin_common INTERFACE -Werror)
endif()

if(MARLQUIN_SANITIZE AND MARLQUIN_TSAN)
    message(FATAL_ERROR "MARLQUIN_SANITIZE and MARLQUIN_TSAN cannot be combined")
endif()
if(MARLQUIN_SANITIZE)
    set(_marlquin_san -fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
    target_compile_options(marlquin_common INTERFACE ${_marlquin_san})
    target_link_options(marlquin_common INTERFACE ${_marlquin_san})
endif()
if(MARLQUIN_TSAN)
    set(_marlquin_tsan -fsanitize=thread -fno-omit-frame-pointer)
    target_compile_options(marlquin_common INTERFACE ${_marlquin_tsan})
    target_link_options(marlquin_common INTERFACE ${_marlquin_tsan})
endif()
if(MARLQUIN_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "MARLQUIN_BUILD_FUZZ needs clang (see scripts/fuzz)")
    endif()
    if(MARLQUIN_SANITIZE OR MARLQUIN_TSAN)
        message(FATAL_ERROR "MARLQUIN_BUILD_FUZZ brings its own sanitizer")
    endif()
    # Coverage for the fuzzer and AddressSanitizer in every library it runs.
    set(_marlquin_fuzz -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
    target_compile_options(marlquin_common INTERFACE ${_marlquin_fuzz})
    target_link_options(marlquin_common INTERFACE -fsanitize=address)
endif()
