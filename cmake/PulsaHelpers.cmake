# pulsa_add_test(NAME name [GUI] SOURCES ... LIBS ...): one GoogleTest executable registered with
# CTest. GUI tests get a QApplication; all run with the offscreen Qt platform so no display is needed.
# With PULSA_TEST_PCH (the default) every test source starts from one precompiled header of the
# libraries' headers the tests share (see pulsa_test_pch), parsed once for all of them; with
# PULSA_UNITY_BUILD, a test's sources are compiled in batches, so names at file scope (helpers in
# anonymous namespaces included) must differ between the files of one test program. In
# RelWithDebInfo a test's own code is compiled without optimisation (-O0), which takes a third less
# time than -O2. The libraries' own sources keep the build's optimisation; what a test instantiates
# from their headers (templates, inline functions) is compiled with the test, and the linker may keep
# the test's unoptimised copy. No test measures speed: the benchmarks do, with the build's options.
# Read back from a precompiled header, the standard library's lines are no longer exempt from GCC 12's
# late warnings, which then report their known false positives inside std::string's inlined copies
# at plain string concatenations in tests; the same sources compiled without it warn of nothing.
set(PULSA_TEST_OPTIONS
    $<$<CONFIG:RelWithDebInfo>:-O0>
    $<$<BOOL:${PULSA_TEST_PCH}>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
function(pulsa_add_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  if(T_GUI)
    target_compile_definitions(${T_NAME} PRIVATE PULSA_TEST_GUI)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} pulsa_test_support GTest::gtest GTest::gmock Qt6::Widgets)
  target_compile_options(${T_NAME} PRIVATE ${PULSA_TEST_OPTIONS})
  if(PULSA_TEST_PCH)
    target_precompile_headers(${T_NAME} REUSE_FROM pulsa_test_pch)
  endif()
  if(PULSA_UNITY_BUILD)
    # In batches of 16, as the libraries are (see pulsa_add_library): this project's own headers,
    # gRPC's and protobuf's are parsed once per batch, not once per test file.
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    target_compile_options(${T_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# pulsa_add_library(NAME name [QT_OBJECTS] DEPS ...): a static library of every .cpp and .h file in
# the calling folder except main.cpp (adding a file needs no CMake edit), whose headers are included
# from src/ ("core/future.h"), linked publicly with DEPS. With PULSA_UNITY_BUILD (the default) its
# sources are compiled in batches of 16 per translation unit, which parses the Qt, gRPC and protobuf
# headers once per batch instead of once per file: a first build takes far less time, an edit
# rebuilds its batch. A library whose headers declare Qt objects says QT_OBJECTS (see pulsa_moc).
function(pulsa_add_library)
  cmake_parse_arguments(L "QT_OBJECTS" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${L_NAME} STATIC ${sources})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  if(L_QT_OBJECTS)
    pulsa_moc(${L_NAME} ${sources})
  endif()
  if(PULSA_UNITY_BUILD)
    set_target_properties(${L_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # Within one batch a source's own anonymous types look like a header's to GCC, which then warns
    # of every coroutine frame and lambda holding one; that warning is about headers only.
    target_compile_options(${L_NAME} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# pulsa_moc(target files...): runs Qt's moc on those of the headers among `files` that declare a Qt
# object (Q_OBJECT, Q_GADGET, Q_NAMESPACE) and adds the compiled output to the target. The output is
# generated and compiled in an object library of its own, <target>_mocs, which takes the target's
# include folders, definitions and options but links none of this project's libraries: so neither
# moc nor the target's sources wait for the libraries the target links to be built (Qt's automatic
# moc step, AUTOMOC, off in this project, and any build step of a target that links them do, which
# made the libraries build one after the other). Which headers declare Qt objects is read when CMake
# configures, so an edit to one of the headers given re-runs CMake (about three seconds) and a newly
# declared object is never missed.
function(pulsa_moc target)
  set(headers)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      file(STRINGS ${file} declarations REGEX "^[ \t]*Q_(OBJECT|GADGET|NAMESPACE)")
      if(declarations)
        list(APPEND headers ${file})
      endif()
    endif()
  endforeach()
  if(NOT headers)
    return()
  endif()
  qt_wrap_cpp(mocs ${headers} TARGET ${target})
  set(mocs_target ${target}_mocs)
  if(NOT TARGET ${mocs_target})
    add_library(${mocs_target} OBJECT)
    target_include_directories(${mocs_target} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${mocs_target} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
    target_compile_options(${mocs_target} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
    # Qt's headers insist on position-independent code, which linking Qt would have set.
    set_target_properties(${mocs_target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(PULSA_UNITY_BUILD)
      set_target_properties(${mocs_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    # The generated message headers, which a header may include, are made with the messages' library.
    add_dependencies(${mocs_target} pulsa_grpc)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${mocs_target}>)
  endif()
  target_sources(${mocs_target} PRIVATE ${mocs})
endfunction()
