# korv_add_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# A GoogleTest executable whose cases CTest discovers. It links the engine-free
# platform (webhost_core); LIBS adds more (a shell library, the whole
# platform). KORV_TESTDATA_DIR is the conformance data folder
# (webhost/tests/data), read in place. Label "threaded" marks tests that
# also run under ThreadSanitizer; "gui" marks tests that need a display.
function(korv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE webhost_core korv_warnings GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE KORV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/webhost/tests/data"
                                             KORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KORV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT 600)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if("threaded" IN_LIST T_LABELS)
    add_dependencies(korv_tsan_tests ${name})
  endif()
endfunction()

# korv_add_test_dirs(): every folder under tests/ with a CMakeLists.txt.
macro(korv_add_test_dirs)
  file(GLOB _test_dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  foreach(_dir ${_test_dirs})
    if(IS_DIRECTORY "${_dir}" AND EXISTS "${_dir}/CMakeLists.txt")
      add_subdirectory("${_dir}")
    endif()
  endforeach()
endmacro()

# korv_add_fuzzer(<name> <source>): a libFuzzer target (fuzz preset only).
function(korv_add_fuzzer name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE webhost_core korv_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(korv_fuzzers ${name})
endfunction()

# What the ThreadSanitizer and fuzzing stages of the test run build.
add_custom_target(korv_tsan_tests)
add_custom_target(korv_fuzzers)

# Under ThreadSanitizer, tests on a real display run the system's GUI stack,
# whose locks (GLib's own mutexes) it cannot follow: they run with the
# library suppressions and without mutex-misuse reports.
set(KORV_GUI_TSAN_OPTIONS
    "TSAN_OPTIONS=halt_on_error=1:report_mutex_bugs=0:suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp")
