# Shared build settings, the helper that defines subsystem libraries and the ones that
# link them (and the data tools) into executables.

find_program(ZORVA_CCACHE ccache)
if(ZORVA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ZORVA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZORVA_CCACHE})
endif()

# lld, not mold: mold 1.10 (Debian 12) starts GNU_RELRO at an empty .tbss placed just below
# a page-aligned data segment, so the loader's RELRO mprotect hits an unmapped page and the
# executable fails to start ("cannot apply additional memory protection after relocation"),
# depending on code size.
find_program(ZORVA_LLD ld.lld)
if(ZORVA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Many results are pinned to exact float values: no contraction into FMA, no fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-strict-aliasing
                    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-invalid-offsetof>)

if(ZORVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZORVA_FUZZ)
  # Coverage for every object; the fuzz targets add the libFuzzer main when they link.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g")

find_package(PkgConfig REQUIRED)

# Every subsystem is one OBJECT library so that the static registrations in its
# files (classes, messages, renames, internal calls) survive linking.
# zorva_subsystem(<name> GLOBS <glob>... [PKG <pkg-config module>...])
# Source files are found by glob so that new files need no edit here.
set(ZORVA_SUBSYSTEMS "" CACHE INTERNAL "")
# A source matched by the globs of two subsystems belongs to the first one defined.
set(ZORVA_CLAIMED_SOURCES "" CACHE INTERNAL "")
function(zorva_subsystem name)
  cmake_parse_arguments(ARG "" "" "GLOBS;PKG;LIBS" ${ARGN})
  set(globs "")
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(sources AND ZORVA_CLAIMED_SOURCES)
    list(REMOVE_ITEM sources ${ZORVA_CLAIMED_SOURCES})
  endif()
  if(NOT sources)
    return()
  endif()
  set(ZORVA_CLAIMED_SOURCES ${ZORVA_CLAIMED_SOURCES} ${sources} CACHE INTERNAL "")
  add_library(zorva_${name} OBJECT ${sources})
  target_include_directories(zorva_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  foreach(p IN LISTS ARG_PKG)
    pkg_check_modules(PKG_${p} REQUIRED IMPORTED_TARGET ${p})
    target_link_libraries(zorva_${name} PUBLIC PkgConfig::PKG_${p})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(zorva_${name} PUBLIC ${ARG_LIBS})
  endif()
  target_link_libraries(zorva_${name} PUBLIC Threads::Threads)
  set(ZORVA_SUBSYSTEMS ${ZORVA_SUBSYSTEMS} zorva_${name} CACHE INTERNAL "")
endfunction()

# Links every subsystem's objects into a target, as the player does.
function(zorva_link_runtime target)
  foreach(lib IN LISTS ZORVA_SUBSYSTEMS)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
  target_link_options(${target} PRIVATE -rdynamic)
endfunction()

# Libraries of the data tools (the data-file writer), linked into the tools and the tests,
# never into the player.
set(ZORVA_TOOL_LIBRARIES "" CACHE INTERNAL "")
function(zorva_link_tools target)
  foreach(lib IN LISTS ZORVA_TOOL_LIBRARIES)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
    target_link_libraries(${target} PRIVATE ${lib})
  endforeach()
endfunction()

find_package(Threads REQUIRED)
