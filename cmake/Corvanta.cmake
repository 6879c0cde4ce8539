# Precompiled headers: the Qt and standard headers nearly every file of a
# library parses, and GoogleTest for the tests. Parsing them is most of the
# time a file takes to compile.
option(CORVANTA_UNITY "Compile each library in batches of its sources" ON)
option(CORVANTA_TEST_PER_CASE "Run every test case in a process of its own" OFF)
set(CORVANTA_TEST_SHARDS 2 CACHE STRING "Processes per test executable when cases share them")
# An instrumented build runs its cases several times slower; it raises the
# limit and hands its sanitizer options to every test, so that ctest run by
# hand in that build checks what the set-up script's run checks.
set(CORVANTA_TEST_TIMEOUT 300 CACHE STRING "Seconds a test process may run")
set(CORVANTA_TEST_ENVIRONMENT "" CACHE STRING "More NAME=value pairs, separated by semicolons, for every test")
set(CORVANTA_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled together in one unit")
# Hands CORVANTA_TEST_ENVIRONMENT to every test of the calling directory that
# was not made by corvanta_add_test (tools, fuzz runs, scripts), ahead of
# what the test itself modifies.
function(corvanta_apply_test_environment)
  if(NOT CORVANTA_TEST_ENVIRONMENT)
    return()
  endif()
  set(sets "")
  foreach(pair IN LISTS CORVANTA_TEST_ENVIRONMENT)
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} var)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${pair}" ${from} -1 value)
    list(APPEND sets "${var}=set:${value}")
  endforeach()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} ENVIRONMENT_MODIFICATION own)
    if(NOT own)
      set(own "")
    endif()
    set_tests_properties(${t} PROPERTIES ENVIRONMENT_MODIFICATION "${sets};${own}")
  endforeach()
endfunction()
option(CORVANTA_PCH "Precompile the common Qt, standard library and test headers" ON)
set(CORVANTA_PCH_HEADERS
    <QByteArray> <QColor> <QDateTime> <QFile> <QImage> <QList> <QPainter> <QString> <QStringList>
    <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <map> <memory> <optional> <stdexcept>
    <string> <utility> <vector>)
set(CORVANTA_PCH_WIDGET_HEADERS <QApplication> <QDialog> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)

# Each header set is compiled once, by a small target of its own, and every
# library or test program of its kind reuses it: one precompiled header per
# library cost as much as a dozen of their sources.
function(corvanta_pch_owner name)
  set(anchor ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// Owns a precompiled header that other targets reuse.\n")
  endif()
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF UNITY_BUILD OFF)
endfunction()

if(CORVANTA_PCH)
  corvanta_pch_owner(corvanta_pch_core Qt6::Core Qt6::Gui)
  target_precompile_headers(corvanta_pch_core PRIVATE ${CORVANTA_PCH_HEADERS})
  corvanta_pch_owner(corvanta_pch_widgets Qt6::Core Qt6::Gui Qt6::Widgets)
  target_precompile_headers(corvanta_pch_widgets PRIVATE ${CORVANTA_PCH_HEADERS} ${CORVANTA_PCH_WIDGET_HEADERS})
endif()

if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(CORVANTA_TEST_OPTIMIZE -O1)
endif()

# In a unity batch every source but the first counts to GCC as an included
# header, so a type that uses a file-local one draws a warning meant for
# headers: hundreds of lines that would hide the warnings that matter.
if(CORVANTA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# moc runs only for targets that declare Qt meta-objects: for the others its
# scan and its empty compile unit (which still loads a precompiled header)
# were pure cost, about a tenth of a cold build.
function(corvanta_moc_only_where_needed target)
  set(needed OFF)
  foreach(src ${ARGN})
    if(src MATCHES "\\.(cpp|h)$" AND EXISTS ${src})
      file(STRINGS ${src} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include \".*\\.moc\"" LIMIT_COUNT 1)
      if(hits)
        set(needed ON)
        break()
      endif()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC ${needed})
endfunction()

function(corvanta_precompile target)
  if(NOT CORVANTA_PCH)
    return()
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  if("Qt6::Widgets" IN_LIST links)
    target_precompile_headers(${target} REUSE_FROM corvanta_pch_widgets)
  else()
    target_precompile_headers(${target} REUSE_FROM corvanta_pch_core)
  endif()
endfunction()

# One static library per folder: every .cpp of the folder except main.cpp, so
# adding a file needs no edit here. A sub-folder with sources is a library of
# its own (the window parts of a subsystem, for instance) with its own
# CMakeLists.txt.
function(corvanta_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/CMakeFiles/")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    list(APPEND srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  # A few large sources per library instead of one per file: the headers are
  # parsed and the inline code generated once per batch. File-local names
  # must therefore be unique within a library.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${CORVANTA_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Gui ${ARG_DEPS})
  corvanta_moc_only_where_needed(${name} ${srcs})
  corvanta_precompile(${name})
endfunction()

# One GoogleTest executable per tests/<folder>; every .cpp there is part of it.
# Test cases share their process (and its temporary settings file) unless
# CORVANTA_TEST_PER_CASE registers each case with ctest on its own.
# SHARD_FACTOR: a program with many window tests runs as that many times
# CORVANTA_TEST_SHARDS processes, so that each stays short (and inside its
# time limit) on a machine with few or busy cores.
function(corvanta_test name)
  cmake_parse_arguments(ARG "" "SHARD_FACTOR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    return()
  endif()
  add_executable(${name} ${srcs})
  corvanta_moc_only_where_needed(${name} ${srcs})
  # Batches as for the libraries: a test source spends more time loading the
  # precompiled header than compiling its own cases.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${CORVANTA_UNITY} UNITY_BUILD_BATCH_SIZE ${CORVANTA_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE corvanta_testmain ${ARG_DEPS} GTest::gtest GTest::gmock Qt6::Test)
  # Assertions compare copies of packed record fields (see the header): it
  # comes before every test source, in the precompiled header when there is one.
  if(CORVANTA_PCH)
    target_precompile_headers(${name} REUSE_FROM corvanta_pch_tests)
  else()
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/common/PackedOperands.h)
  endif()
  # Test code is mostly expanded assertion macros: optimising it costs more
  # compile time than the tests save in running.
  target_compile_options(${name} PRIVATE ${CORVANTA_TEST_OPTIMIZE})
  target_compile_definitions(${name} PRIVATE CORVANTA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The fonts are whatever fontconfig offers: the offscreen platform takes
  # them from fontconfig, which QT_QPA_FONTDIR does not restrict. A test
  # that measures text measures the font the program uses in the same run.
  set(env "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC")
  if(CORVANTA_TEST_ENVIRONMENT)
    list(APPEND env ${CORVANTA_TEST_ENVIRONMENT})
  endif()
  if(CORVANTA_TEST_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      PROPERTIES TIMEOUT 120 ENVIRONMENT "${env}")
  else()
    # Starting a process with Qt costs more than most test cases, so each
    # executable runs as a few shards of many cases.
    if(NOT ARG_SHARD_FACTOR)
      set(ARG_SHARD_FACTOR 1)
    endif()
    math(EXPR shards "${CORVANTA_TEST_SHARDS} * ${ARG_SHARD_FACTOR}")
    math(EXPR last "${shards} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}/${i} COMMAND ${name})
      set_tests_properties(${name}/${i} PROPERTIES TIMEOUT ${CORVANTA_TEST_TIMEOUT}
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    endforeach()
  endif()
endfunction()

# Every library a target links, directly or through others (Qt's and other
# imported targets not followed), into the variable named `out`.
function(corvanta_linked_libraries out target)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST seen)
      list(APPEND seen ${next})
      if(TARGET ${next} AND NOT next MATCHES "::")
        get_target_property(more ${next} LINK_LIBRARIES)
        if(more)
          list(APPEND queue ${more})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Static libraries may link in circles without complaint; ours must not. Fails
# the configure step when a library reaches itself through its links.
function(corvanta_check_no_cycles)
  foreach(lib ${ARGN})
    corvanta_linked_libraries(linked ${lib})
    if(lib IN_LIST linked)
      message(FATAL_ERROR "library ${lib} depends on itself through its links")
    endif()
  endforeach()
endfunction()

# A companion program links only window-free libraries and its own windows:
# fails the configure step when `target` reaches one of the listed libraries.
function(corvanta_forbid_links target)
  corvanta_linked_libraries(linked ${target})
  foreach(lib ${ARGN})
    if(lib IN_LIST linked)
      message(FATAL_ERROR "${target} links ${lib}, a window library of another program")
    endif()
  endforeach()
endfunction()
