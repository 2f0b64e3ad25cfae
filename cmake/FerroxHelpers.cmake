# ferrox_fuzz_coverage(TARGET): in the fuzz build, compiles a library with
# libFuzzer's coverage instrumentation, so that the fuzzers are guided by the
# edges of the code they exercise and not only by those of the target file.
# Whatever links the library is linked with the same flag, which brings the
# coverage hooks: libFuzzer's in the fuzz targets, the sanitizer runtime's
# no-op ones in the tests and the command-line tool.
function(ferrox_fuzz_coverage name)
  if(FERROX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${name} INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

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
    ferrox_fuzz_coverage(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
