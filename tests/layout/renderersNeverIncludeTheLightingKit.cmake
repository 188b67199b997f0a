# cmake -DSOURCE_DIR=<tree> -P renderersNeverIncludeTheLightingKit.cmake
#
# Terrain, interiors and shapes draw with the light manager in src/light; the lighting kit in
# src/lighting stands above them and includes them. This fails, naming file and line, on any
# include in src/terrain, src/interior or src/ts that reaches into src/lighting, whether written
# from src/ ("lighting/x.h") or relative to the including file.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR not set")
endif()
get_filename_component(root "${SOURCE_DIR}" ABSOLUTE)
set(kit "${root}/src/lighting/")

set(files "")
foreach(layer terrain interior ts)
    file(GLOB_RECURSE found "${root}/src/${layer}/*.h" "${root}/src/${layer}/*.hpp" "${root}/src/${layer}/*.inc"
         "${root}/src/${layer}/*.c" "${root}/src/${layer}/*.cpp")
    list(APPEND files ${found})
endforeach()
list(SORT files)
if(NOT files)
    message(FATAL_ERROR "no sources found under ${root}/src")
endif()

set(bad 0)
foreach(path IN LISTS files)
    file(READ "${path}" text)
    # One list element a line: characters that CMake lists treat specially are neutralised first.
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    get_filename_component(dir "${path}" DIRECTORY)
    file(RELATIVE_PATH shown "${root}" "${path}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]+)[\">]")
            continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        foreach(base "${root}/src" "${dir}")
            get_filename_component(resolved "${base}/${target}" ABSOLUTE)
            string(FIND "${resolved}" "${kit}" at)
            if(at EQUAL 0)
                message(SEND_ERROR "${shown}:${number}: includes the lighting kit (${target})")
                math(EXPR bad "${bad} + 1")
                break()
            endif()
        endforeach()
    endforeach()
endforeach()

list(LENGTH files count)
if(bad EQUAL 0)
    message(STATUS "${count} renderer sources, none includes the lighting kit")
endif()
