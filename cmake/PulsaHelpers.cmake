# pulsa_add_test(NAME name [GUI] SOURCES ... LIBS ...): one GoogleTest executable registered with
# CTest. GUI tests get a QApplication; all run with the offscreen Qt platform so no display is needed.
function(pulsa_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(T_GUI)
    target_compile_definitions(${T_NAME} PRIVATE PULSA_TEST_GUI)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Widgets)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt6::Core)
  gtest_discover_tests(${T_NAME}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds a folder of the layout only once something lives in it.
macro(pulsa_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()
