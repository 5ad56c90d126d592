# Shared build helpers for our own targets (never applied to third-party code).

function(orvanel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 at -O3 (Release) reports -Wrestrict inside libstdc++'s own inlined string operator+ wherever a literal
  # is prepended to a temporary string, an overlap that cannot happen (fixed in g++ 13). It stays a warning there,
  # so a Release build builds; every other warning still stops the build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
endfunction()

# orvanel_module(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A static library `orvanel_<name>` whose headers are included as "<name>/header.h" from src/.
# The executable links every module that declares itself with EXE.
function(orvanel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(orvanel_${name} STATIC ${M_SOURCES})
  target_include_directories(orvanel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvanel_${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  orvanel_warnings(orvanel_${name})
  set(libs ${ORVANEL_EXE_LIBS})
  list(PREPEND libs orvanel_${name})
  set(ORVANEL_EXE_LIBS ${libs} CACHE INTERNAL "")
endfunction()

# orvanel_host_test(<target>): a test program under tests/ joins orvanel_host_tests, the target the sanitizer
# build builds (unless the caller was given NOT_SANITIZED). That build's folder holds no other test program,
# so its "unit" label selects exactly these.
macro(orvanel_host_test target)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/" at)
  if(at EQUAL 0 AND NOT T_NOT_SANITIZED)
    add_dependencies(orvanel_host_tests ${target})
  endif()
endmacro()

# orvanel_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s] [NOT_SANITIZED] [ENVIRONMENT VAR=value ...])
# A GoogleTest program registered with ctest, one ctest entry per test case. The desktop program's tests
# (those under tests/) belong to target orvanel_host_tests, which the sanitizer build builds; NOT_SANITIZED
# leaves out a test that checks the build itself rather than the code. ENVIRONMENT is set for every case.
function(orvanel_test name)
  cmake_parse_arguments(T "NOT_SANITIZED" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE ORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             ORVANEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orvanel_warnings(${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  orvanel_host_test(${name})
  set(environment "")
  if(T_ENVIRONMENT)
    set(environment ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${environment}
                       DISCOVERY_TIMEOUT 60)
endfunction()

# orvanel_bench(<name> SOURCES ... DEPS ...): a Google Benchmark program; built by scripts/test, never run by it.
function(orvanel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  orvanel_warnings(${name})
endfunction()
