# Shared build settings and the helpers every unit uses.

set(BRASK_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(BRASK_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)
set(BRASK_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)

add_library(brask_options INTERFACE)
target_include_directories(brask_options INTERFACE ${BRASK_SOURCE_ROOT})
target_compile_options(brask_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
target_compile_definitions(brask_options INTERFACE
    $<$<BOOL:${BRASK_SYSTEM_MALLOC}>:BRASK_SYSTEM_MALLOC=1>)
# Only tests, benchmarks and fuzz targets know where the checkout is: the libraries' command
# lines then hold no path of it, and the compiler cache serves any checkout of the same sources.
add_library(brask_test_data INTERFACE)
target_compile_definitions(brask_test_data INTERFACE BRASK_TEST_DATA="${BRASK_TEST_DATA}")
find_package(Threads REQUIRED)
target_link_libraries(brask_options INTERFACE Threads::Threads)

if(BRASK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(BRASK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT BRASK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "BRASK_SANITIZE must be empty, address or thread")
endif()

# A test's time limit, in seconds of the plain build. Sanitizer builds run the same work several
# times slower (a debug build with address checks, or thread checks), so their limits grow with it.
set(BRASK_TIMEOUT_SCALE 1)
if(NOT BRASK_SANITIZE STREQUAL "")
    set(BRASK_TIMEOUT_SCALE 8)
endif()
function(brask_test_timeout test seconds)
    math(EXPR limit "${seconds} * ${BRASK_TIMEOUT_SCALE}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
endfunction()

# Fuzz builds instrument every library for coverage; only the fuzz targets link the fuzzer's main.
if(BRASK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# brask_library(NAME SOURCES... [DEPS targets...])
# A static library brask_NAME (slashes in NAME become underscores).
function(brask_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    string(REPLACE "/" "_" target "brask_${name}")
    add_library(${target} STATIC ${ARG_SOURCES})
    target_link_libraries(${target} PUBLIC brask_options ${ARG_DEPS})
endfunction()

# Test files keep line tables only in the default build: a failure's backtrace still names file
# and line, and the test framework's templates no longer cost a quarter of the build in debug
# records. The framework and the standard headers the test files share are parsed once for all
# of them, into one precompiled header (made with the same flags as every test file). GCC does not
# keep the standard library's own diagnostic pragmas in a precompiled header, so its bounds checks
# of inlined std::string code, which those pragmas silence, are left off in test files.
function(brask_test_flags target)
    target_link_libraries(${target} PRIVATE brask_options brask_test_data GTest::gtest)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>
        $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds>)
    # The compiler cache keeps what is built with the precompiled header once it trusts its macros.
    if(CCACHE_PROGRAM)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
            "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
    endif()
endfunction()
function(brask_test_headers)
    if(TARGET brask_test_headers)
        return()
    endif()
    set(stub ${CMAKE_BINARY_DIR}/brask_test_headers.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "")
    add_library(brask_test_headers OBJECT ${stub})
    brask_test_flags(brask_test_headers)
    target_precompile_headers(brask_test_headers PRIVATE <gtest/gtest.h> <algorithm> <cmath>
        <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <memory> <random> <sstream> <string>
        <vector>)
endfunction()

# brask_test(NAME SOURCES... [DEPS targets...] [LABELS labels...])
# A GoogleTest binary NAME_tests registered with ctest, one ctest entry per test case.
function(brask_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
    string(REPLACE "/" "_" target "${name}_tests")
    brask_test_headers()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest_main)
    brask_test_flags(${target})
    target_precompile_headers(${target} REUSE_FROM brask_test_headers)
    set(props "")
    if(ARG_LABELS)
        set(props PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# brask_tool(NAME SOURCES... [DEPS targets...]): a command-line program in build/bin.
function(brask_tool name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE brask_options ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BRASK_BIN_DIR})
endfunction()

# brask_bench(NAME SOURCES... [DEPS targets...]): a Google Benchmark program in build/bench.
function(brask_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE brask_options brask_test_data ${ARG_DEPS} benchmark::benchmark)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchbin)
endfunction()

# brask_fuzz(NAME SOURCES... [DEPS targets...]): a fuzz target in build/fuzzbin. A fuzz build
# (clang) links it with libFuzzer; the normal build links it with the replay driver of
# fuzz/replay and registers the test fuzz.NAME, which runs the target over its seeds:
# fuzz/seeds/NAME/ and the folders listed (one per line, from the root) in fuzz/seeds/NAME.dirs,
# where the reproducers of fixed crashes live too.
function(brask_fuzz name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE brask_options brask_test_data ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzbin)
    set_property(GLOBAL APPEND PROPERTY BRASK_FUZZ_TARGETS ${name})
    if(BRASK_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        return()
    endif()
    target_link_libraries(${name} PRIVATE brask_fuzz_replay)
    set(seeds "")
    set(seed_root ${CMAKE_SOURCE_DIR}/fuzz/seeds)
    if(IS_DIRECTORY ${seed_root}/${name})
        list(APPEND seeds ${seed_root}/${name})
    endif()
    if(EXISTS ${seed_root}/${name}.dirs)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seed_root}/${name}.dirs)
        file(STRINGS ${seed_root}/${name}.dirs dirs)
        foreach(dir IN LISTS dirs)
            if(NOT dir STREQUAL "")
                list(APPEND seeds ${CMAKE_SOURCE_DIR}/${dir})
            endif()
        endforeach()
    endif()
    add_test(NAME fuzz.${name} COMMAND ${name} ${seeds})
endfunction()

# Image, archive and sound libraries. Every unit links them through these targets: the shared
# libraries, or their static archives in a program linked whole (target property
# BRASK_STATIC_LINK, set by brask_quick_start(... WHOLE)).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
set(BRASK_HAVE_STATIC_MEDIA ON)
function(brask_media_library name shared)
    set(archives "")
    foreach(archive ${ARGN})
        string(MAKE_C_IDENTIFIER "BRASK_ARCHIVE_${archive}" var)
        find_library(${var} NAMES ${archive})
        if(${var})
            list(APPEND archives ${${var}})
        else()
            set(BRASK_HAVE_STATIC_MEDIA OFF PARENT_SCOPE)
        endif()
    endforeach()
    add_library(${name} INTERFACE)
    set(whole "$<BOOL:$<TARGET_PROPERTY:BRASK_STATIC_LINK>>")
    target_link_libraries(${name} INTERFACE "$<$<NOT:${whole}>:${shared}>")
    foreach(archive ${archives})
        target_link_libraries(${name} INTERFACE "$<${whole}:${archive}>")
    endforeach()
    # Compiling sees the headers whichever way the program links.
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${shared},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()
brask_media_library(brask_media_zlib ZLIB::ZLIB libz.a)
brask_media_library(brask_media_png PNG::PNG libpng16.a libz.a libm.a)
brask_media_library(brask_media_jpeg JPEG::JPEG libjpeg.a)
brask_media_library(brask_media_vorbisfile PkgConfig::VORBISFILE libvorbisfile.a libvorbis.a libogg.a libm.a)

# brask_quick_start(TARGET [WHOLE]): a program whose start matters (each run of a script, the
# game). The C++ runtime is linked in, so the loader has one library fewer to map and bind, and
# relative relocations are packed. WHOLE links every library in (a program that loads no shared
# library at all starts in about two thirds of the time) where the static archives exist; the
# game cannot, since its window library is shared. Sanitizer and fuzz builds keep the shared
# runtime their tools expect.
include(CheckLinkerFlag)
include(CheckCXXSourceCompiles)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" BRASK_HAVE_PACKED_RELOCS)
if(BRASK_HAVE_STATIC_MEDIA)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("#include <cstdio>\nint main() { std::puts(\"\"); }" BRASK_HAVE_STATIC_LINK)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()
# A program linked whole can also have the functions and variables its runs start with laid
# out together (ORDER names the list, one section per line, made by
# tools/scriptc/functionOrder.py): the first touch of each page costs a page fault, and start-up
# otherwise touches code on some 400 pages and data on some 50. That takes one section per
# function and variable and a linker that follows such a list.
check_linker_flag(CXX "-fuse-ld=gold" BRASK_HAVE_GOLD)
if(BRASK_HAVE_GOLD AND BRASK_SANITIZE STREQUAL "" AND NOT BRASK_FUZZ)
    add_compile_options(-ffunction-sections -fdata-sections)
endif()
function(brask_quick_start target)
    cmake_parse_arguments(ARG "WHOLE" "ORDER" "" ${ARGN})
    if(NOT BRASK_SANITIZE STREQUAL "" OR BRASK_FUZZ)
        return()
    endif()
    if(ARG_WHOLE AND BRASK_HAVE_STATIC_MEDIA AND BRASK_HAVE_STATIC_LINK)
        set_target_properties(${target} PROPERTIES BRASK_STATIC_LINK ON)
        target_link_options(${target} PRIVATE -static)
        if(ARG_ORDER AND BRASK_HAVE_GOLD)
            target_link_options(${target} PRIVATE -fuse-ld=gold -Wl,--section-ordering-file,${ARG_ORDER})
            set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_ORDER})
        endif()
        return()
    endif()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    if(BRASK_HAVE_PACKED_RELOCS)
        target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
endfunction()
