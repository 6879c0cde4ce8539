# Fails when a file includes a header of a library above its own.
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
# Libraries are listed bottom to top; each may include itself and the
# libraries it lists (and, through them, theirs). A folder that is no library
# here (tests, resources, build folders) is not checked, except the tools and
# fuzz targets, which must stay window-free; the fuzz targets in
# tests/fuzz/windows drive readers that live in the windows libraries.

cmake_minimum_required(VERSION 3.25)

set(layer_platform "")
set(layer_platformwidgets platform)
set(layer_appbase platform)
set(layer_model appbase)
set(layer_documents model)
set(layer_diagram documents)
set(layer_diagramwindows diagram platformwidgets)
# The subsystems above the drawing: each window-free library with its windows
# in a windows/ library above it.
set(layer_network diagram)
set(layer_networkwindows network diagramwindows platformwidgets)
set(layer_utdf network)
set(layer_utdfwindows utdf networkwindows)
set(layer_gps diagram)
set(layer_gpswave gps)
set(layer_gpswindows gps gpswave diagramwindows platformwidgets)
set(layer_triplog gps)
set(layer_analysis triplog)
set(layer_analysiswindows analysis gpswindows)
set(layer_shell diagramwindows networkwindows utdfwindows gpswindows analysiswindows platformwidgets)
# Brisklet: the copy between diagram files, then its window and program.
set(layer_briskletcore documents)
set(layer_briskletwindows briskletcore platformwidgets network triplog)
# Wayfarel: the coordinate collector's module over the receivers, then its window and program.
set(layer_wayfarelcore gps)
set(layer_wayfarelwindows wayfarelcore gpswave platformwidgets)
# Checked programs below the shell.
set(layer_tools network utdf triplog gps)
set(layer_fuzz documents gps analysis utdf briskletcore)
set(layer_fuzzwindows fuzz shell wayfarelwindows)
set(libraries platform platformwidgets appbase model documents diagram diagramwindows network networkwindows utdf
    utdfwindows gps gpswave gpswindows triplog analysis analysiswindows shell briskletcore briskletwindows wayfarelcore
    wayfarelwindows tools fuzz fuzzwindows)

# Folder (relative to ROOT) -> library. Sub-folders first: the longest match wins.
set(folders platform/widgets diagram/windows network/windows utdf/windows gps/wave gps/windows analysis/windows
    brisklet/windows wayfarel/windows tests/tools tests/fuzz/windows tests/fuzz platform appbase model documents diagram network utdf gps triplog analysis
    shell brisklet wayfarel)
set(folder_platform/widgets platformwidgets)
foreach(f diagram network utdf gps analysis)
  set(folder_${f}/windows ${f}windows)
endforeach()
set(folder_brisklet/windows briskletwindows)
set(folder_brisklet briskletcore)
set(folder_gps/wave gpswave)
set(folder_wayfarel/windows wayfarelwindows)
set(folder_wayfarel wayfarelcore)
set(folder_tests/tools tools)
set(folder_tests/fuzz fuzz)
set(folder_tests/fuzz/windows fuzzwindows)
foreach(f platform appbase model documents diagram network utdf gps triplog analysis shell)
  set(folder_${f} ${f})
endforeach()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

function(library_of path out)
  set(${out} "" PARENT_SCOPE)
  foreach(f ${folders})
    string(LENGTH "${f}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${f}/")
      set(${out} ${folder_${f}} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Everything a library may include: itself and, transitively, what it lists.
foreach(lib ${libraries})
  set(allowed ${lib})
  set(queue ${layer_${lib}})
  while(queue)
    list(POP_FRONT queue next)
    if(NOT next IN_LIST allowed)
      list(APPEND allowed ${next})
      list(APPEND queue ${layer_${next}})
    endif()
  endwhile()
  set(allowed_${lib} ${allowed})
endforeach()

set(violations 0)
file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp")
list(SORT files)
foreach(file ${files})
  library_of("${file}" own)
  if(NOT own)
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    library_of("${header}" target)
    if(target AND NOT target IN_LIST allowed_${own})
      message("${file}: includes \"${header}\" of library ${target}, which is not below ${own}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} upward include(s)")
endif()
message("layers: no upward include")
