# Warnings for our own targets; generated moc/uic code is compiled with the same flags.
function(korvane_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(KORVANE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# korvane_library(name SOURCES ... LINKS ...): one static library per subsystem folder.
function(korvane_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    korvane_warnings(${name})
endfunction()

# korvane_test(name LABEL label [WIDGETS] SOURCES ... LINKS ...): one GoogleTest executable per
# subsystem; WIDGETS gives it a QApplication instead of a QCoreApplication.
function(korvane_test name)
    cmake_parse_arguments(ARG "WIDGETS" "LABEL;TIMEOUT" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_WIDGETS)
        set(main korvane_testmain_widgets)
    else()
        set(main korvane_testmain)
    endif()
    target_link_libraries(${name} PRIVATE ${main} korvane_testsupport ${ARG_LINKS} GTest::gtest)
    korvane_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
