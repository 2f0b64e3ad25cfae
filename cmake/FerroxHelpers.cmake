# ferrox_engine_library(NAME DEPS...): one static library per subsystem
# directory, made of every .cpp below that directory (new files need no
# CMake edit). The include root is the source tree, so headers are named
# "storage/device.h", "volumes/partition_walk.h" and so on.
function(ferrox_engine_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
