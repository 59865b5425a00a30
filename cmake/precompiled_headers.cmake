# Precompiled headers. nlohmann json and GoogleTest make up much of each unit's compile
# time, so each is parsed once per build: qv_value (which every layer links) owns the
# library header set, qv_test_pch the test set, and every other C++ target reuses one of
# the two. Reuse needs the same compile flags; every target here shares the directory-wide
# ones, except those linking GTK: its -pthread defines _REENTRANT, for which the compiler
# refuses a header made without it, and their units are mostly GTK's headers anyway.

set(qv_pch_library_headers
  <nlohmann/json.hpp>
  <algorithm> <charconv> <chrono> <cstdint> <expected> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
set(qv_pch_test_headers ${qv_pch_library_headers} <gtest/gtest.h>)

function(qv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    qv_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qv_has_cxx_sources target out)
  get_target_property(sources ${target} SOURCES)
  set(found OFF)
  foreach(source ${sources})
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      set(found ON)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once every target is declared.
function(qv_share_precompiled_headers)
  if(NOT TARGET qv_value)
    return()
  endif()
  target_precompile_headers(qv_value PRIVATE ${qv_pch_library_headers})

  if(TARGET GTest::gtest)
    # Owns the test set; its one empty unit makes CMake compile the header.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/qv_test_pch.cpp CONTENT "")
    add_library(qv_test_pch STATIC ${PROJECT_BINARY_DIR}/qv_test_pch.cpp)
    target_link_libraries(qv_test_pch PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
    target_precompile_headers(qv_test_pch PRIVATE ${qv_pch_test_headers})
    set_target_properties(qv_test_pch PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()

  qv_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target STREQUAL qv_value)
      continue()
    endif()
    qv_has_cxx_sources(${target} has_cxx)
    if(NOT has_cxx)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links MATCHES "PkgConfig::(GTK3|WEBKITGTK)")
      continue()
    endif()
    if(TARGET qv_test_pch AND links MATCHES "GTest::")
      target_precompile_headers(${target} REUSE_FROM qv_test_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM qv_value)
    endif()
  endforeach()
endfunction()
