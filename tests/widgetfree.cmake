# cmake -DBUILD_DIR=... -DLIBRARIES="a;b" -DPROGRAMS="x;y" -P widgetfree.cmake
# Each library's widget probe must fail to build for want of the widget header, and no program of PROGRAMS may
# load Qt Gui or Qt Widgets.
foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target widgetprobe_${library}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        message(FATAL_ERROR "${library}: a widget header builds there")
    endif()
    if(NOT output MATCHES "QWidget: No such file")
        message(FATAL_ERROR "${library}: the probe failed for another reason:\n${output}")
    endif()
endforeach()
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND readelf -d ${program} RESULT_VARIABLE result OUTPUT_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cannot read ${program}")
    endif()
    if(output MATCHES "libQt6(Gui|Widgets)")
        message(FATAL_ERROR "${program} loads Qt Gui or Widgets:\n${output}")
    endif()
endforeach()
