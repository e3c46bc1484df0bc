# Configures a host project that adds Korvane as one of its subdirectories, as a packager's
# super-build or a tool linking the engine would: every form, resource and source must be found
# from Korvane's own folder. Run with -DKORVANE_SOURCE=<source folder> -DWORK=<scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/host")
file(WRITE "${WORK}/host/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.16)\n"
    "project(KorvaneHost LANGUAGES CXX)\n"
    "add_subdirectory(\"${KORVANE_SOURCE}\" korvane)\n")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${WORK}/host" -B "${WORK}/build" -G "${GENERATOR}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Korvane does not configure inside another project:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
