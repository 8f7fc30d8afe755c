# Shared build settings, the library table's helpers (libraries, programs, the layout checks)
# and the ones that link libraries into test and benchmark executables.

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
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-strict-aliasing)
# __FILE__, which the log names for reports of our own, is a path from the source root
# ("Runtime/Misc/CaptureScreenshot.cpp"), as the fixed locations are: the source folder is
# mapped away, and so is the relative path to it from the build folder, which is how a file
# is named once ccache has rewritten the paths under CCACHE_BASEDIR (scripts/build.sh) into
# paths relative to the build folder ("../../Runtime/...").
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH ZORVA_SOURCE_FROM_BUILD ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" ZORVA_SOURCE_FROM_BUILD "${ZORVA_SOURCE_FROM_BUILD}")
if(ZORVA_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${ZORVA_SOURCE_FROM_BUILD}/=)
endif()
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
# Debug builds carry line tables only: the sanitizers' reports still name file and line, and
# the engine compiles in about a quarter less time than with full debug information, which
# matters most to a cold CI run. For a debugger that shows locals, configure with
# -DZORVA_FULL_DEBUG_INFO=ON.
option(ZORVA_FULL_DEBUG_INFO "Debug builds with full debug information (locals and types)" OFF)
if(ZORVA_FULL_DEBUG_INFO)
  set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g")
else()
  set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1")
endif()

# The test builds link each runtime library once, as a shared library: linked into each of
# their forty-odd executables, the sanitized engine took about 5 GB of disk and most of the
# link time. A shared library must link with everything its objects refer to
# (--no-undefined), which checks, as the link-check executables do, that a library refers to
# nothing above or beside it. (clang's sanitizer runtimes live in the executable, so its
# libraries are left open.)
if(ZORVA_SHARED_LIBRARIES)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # Calls inside a library stay direct and inlinable, as in the executables.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-fno-semantic-interposition>)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endif()

find_package(PkgConfig REQUIRED)

# ---- Libraries, and the folders they are made of ----
# The table is cmake/Layout.cmake. Every runtime library is one OBJECT library so that the
# static registrations in its files (classes, messages, renames, internal calls) survive
# linking; a target that links a library takes its objects and those of every library below.

set_property(GLOBAL PROPERTY ZORVA_LIBRARIES "")
set_property(GLOBAL PROPERTY ZORVA_OWNERS "")
set(ZORVA_LAYOUT_ROOTS Runtime PlatformDependent External Tools)

function(_zorva_owner name)
  cmake_parse_arguments(ARG "" "" "ALLOWED;ROWS;GENERATED;PRIVATE;WRAPS;CALLS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZORVA_OWNERS ${name})
  set_property(GLOBAL PROPERTY ZORVA_ALLOWED_${name} ${ARG_ALLOWED})
  set_property(GLOBAL PROPERTY ZORVA_ROWS_${name} ${ARG_ROWS})
  set_property(GLOBAL PROPERTY ZORVA_GENERATED_${name} ${ARG_GENERATED})
  set_property(GLOBAL PROPERTY ZORVA_PRIVATE_${name} ${ARG_PRIVATE})
  set_property(GLOBAL PROPERTY ZORVA_WRAPS_${name} ${ARG_WRAPS})
  set_property(GLOBAL PROPERTY ZORVA_CALLS_${name} ${ARG_CALLS})
endfunction()

# zorva_library(<name> [USES <library>...] <row>... [GENERATED <build-tree folder>/...]
#               [PRIVATE <header path stem>...] [WRAPS <third-party header prefix>...]
#               [CALLS <third-party name>...])
# The next runtime library up. USES names the libraries it calls directly, each declared
# before it (only the first library uses none); it may include and link those and, through
# them, what they use, and nothing else: not a library above it, nor one beside it that it
# does not use. Rows hold a "/", library names never do. PRIVATE headers of the library are
# for its own files only. WRAPS names the system headers of a third-party library that this
# library stands in front of (as <prefix...> or "prefix..." in an include): no other file may
# include them. CALLS names that library's functions (a name, or a prefix ending in "*":
# Tools/Layout/check_includes.py), which no other file may write: a library that declared
# one for itself would still link with the library it calls.
function(zorva_library name)
  _zorva_parse_uses(${name} uses rest ${ARGN})
  cmake_parse_arguments(ARG "" "" "GENERATED;PRIVATE;WRAPS;CALLS" ${rest})
  get_property(declared GLOBAL PROPERTY ZORVA_LIBRARIES)
  if(declared AND NOT uses)
    message(FATAL_ERROR "zorva_library(${name}): say which libraries it uses (USES <library>...)")
  endif()
  _zorva_closure(${name} "${uses}" below)
  _zorva_owner(${name} ALLOWED ${below} ${name} ROWS ${ARG_UNPARSED_ARGUMENTS}
               GENERATED ${ARG_GENERATED} PRIVATE ${ARG_PRIVATE} WRAPS ${ARG_WRAPS} CALLS ${ARG_CALLS})
  set_property(GLOBAL PROPERTY ZORVA_USES_${name} ${uses})
  set_property(GLOBAL PROPERTY ZORVA_BELOW_${name} ${below})
  set_property(GLOBAL APPEND PROPERTY ZORVA_LIBRARIES ${name})
endfunction()

# zorva_tool_library(<name> USES <library>... <row>...)
# A library of the data tools over the runtime libraries it uses; no runtime library may
# use it.
function(zorva_tool_library name)
  _zorva_parse_uses(${name} uses rows ${ARGN})
  if(NOT uses)
    message(FATAL_ERROR "zorva_tool_library(${name}): say which libraries it uses (USES <library>...)")
  endif()
  _zorva_closure(${name} "${uses}" below)
  _zorva_owner(${name} ALLOWED ${below} ${name} ROWS ${rows})
  set_property(GLOBAL PROPERTY ZORVA_USES_${name} ${uses})
  set_property(GLOBAL PROPERTY ZORVA_BELOW_${name} ${below})
endfunction()

# Splits "[USES <library>...] <rest>..." into the libraries used and the rest.
function(_zorva_parse_uses name uses_out rest_out)
  set(uses "")
  set(rest ${ARGN})
  list(LENGTH rest n)
  if(n GREATER 0)
    list(GET rest 0 first)
    if(first STREQUAL "USES")
      list(POP_FRONT rest)
      while(rest)
        list(GET rest 0 word)
        if(word MATCHES "/" OR word STREQUAL "GENERATED")
          break()
        endif()
        list(APPEND uses ${word})
        list(POP_FRONT rest)
      endwhile()
    endif()
  endif()
  set(${uses_out} ${uses} PARENT_SCOPE)
  set(${rest_out} ${rest} PARENT_SCOPE)
endfunction()

# The libraries <name> may use: those it names and, through them, theirs; lowest first.
function(_zorva_closure name uses out)
  get_property(declared GLOBAL PROPERTY ZORVA_LIBRARIES)
  set(reach "")
  foreach(u IN LISTS uses)
    if(NOT u IN_LIST declared)
      message(FATAL_ERROR "${name} uses ${u}, which is not a library declared before it (cmake/Layout.cmake)")
    endif()
    get_property(theirs GLOBAL PROPERTY ZORVA_BELOW_${u})
    list(APPEND reach ${u} ${theirs})
  endforeach()
  set(ordered "")
  foreach(lib IN LISTS declared)
    if(lib IN_LIST reach)
      list(APPEND ordered ${lib})
    endif()
  endforeach()
  set(${out} ${ordered} PARENT_SCOPE)
endfunction()

# zorva_fence(<name> FILES <row>... [HEADERS <header path stem>...]
#             [WRAPS <third-party header prefix>...] [CALLS <name>...])
# A wall narrower than a library, inside it or across libraries: only the files of the rows
# (folders or path stems, as a library's rows) may include the HEADERS (project headers, which
# stay their library's files), include the third-party headers of WRAPS, or write the names of
# CALLS (a name, or a prefix ending in "*"). A file outside the fence cannot name what lies
# behind it, so it cannot reach it.
function(zorva_fence name)
  cmake_parse_arguments(ARG "" "" "FILES;HEADERS;WRAPS;CALLS" ${ARGN})
  if(NOT ARG_FILES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zorva_fence(${name}): FILES <row>... and only HEADERS, WRAPS and CALLS besides")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZORVA_FENCES ${name})
  set_property(GLOBAL PROPERTY ZORVA_FENCE_FILES_${name} ${ARG_FILES})
  set_property(GLOBAL PROPERTY ZORVA_FENCE_HEADERS_${name} ${ARG_HEADERS})
  set_property(GLOBAL PROPERTY ZORVA_FENCE_WRAPS_${name} ${ARG_WRAPS})
  set_property(GLOBAL PROPERTY ZORVA_FENCE_CALLS_${name} ${ARG_CALLS})
endfunction()

# zorva_program(<target> <row>...): sources of an executable, which may use every library.
function(zorva_program name)
  _zorva_owner(${name} ALLOWED "*" ROWS ${ARGN})
endfunction()

# The files of a row, relative to the source root and sorted: every source and header directly
# in a folder ("<folder>/"), or those whose path without extension is the path stem. A row that
# matches nothing adds a line about <what> to the caller's errors.
function(_zorva_row_files row what out)
  set(root ${PROJECT_SOURCE_DIR})
  if(row MATCHES "/$")
    set(row_globs ${root}/${row}*.cpp ${root}/${row}*.c ${root}/${row}*.h)
  else()
    set(row_globs ${root}/${row}.cpp ${root}/${row}.c ${root}/${row}.h)
  endif()
  file(GLOB matched LIST_DIRECTORIES false RELATIVE ${root} ${row_globs})
  list(SORT matched)
  if(NOT matched)
    set(errors "${errors}  row ${row} of ${what} matches no file\n" PARENT_SCOPE)
  endif()
  set(${out} ${matched} PARENT_SCOPE)
endfunction()

# Gives every source file under the layout roots its one owner, or stops the configure step
# listing the files that no row or more than one row claims, and the rows that claim nothing.
function(zorva_layout_resolve)
  set(root ${PROJECT_SOURCE_DIR})
  set(globs "")
  foreach(r IN LISTS ZORVA_LAYOUT_ROOTS)
    list(APPEND globs ${root}/${r}/*.cpp ${root}/${r}/*.c ${root}/${r}/*.h)
  endforeach()
  file(GLOB_RECURSE all_files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${root} ${globs})
  list(SORT all_files)

  get_property(owners GLOBAL PROPERTY ZORVA_OWNERS)
  set(errors "")
  foreach(o IN LISTS owners)
    get_property(rows GLOBAL PROPERTY ZORVA_ROWS_${o})
    foreach(row IN LISTS rows)
      _zorva_row_files(${row} ${o} matched)
      # A path-stem row takes its files out of the row of their folder.
      if(row MATCHES "/$")
        set(kind claims)
      else()
        set(kind stem_claims)
      endif()
      foreach(f IN LISTS matched)
        list(APPEND "${kind}_${f}" ${o})
      endforeach()
    endforeach()
  endforeach()

  set(map "")
  foreach(o IN LISTS owners)
    set("files_${o}" "")
    get_property(allowed GLOBAL PROPERTY ZORVA_ALLOWED_${o})
    string(REPLACE ";" " " allowed "${allowed}")
    string(APPEND map "owner ${o} ${allowed}\n")
    get_property(generated GLOBAL PROPERTY ZORVA_GENERATED_${o})
    foreach(g IN LISTS generated)
      string(APPEND map "generated ${g} ${o}\n")
    endforeach()
    get_property(private GLOBAL PROPERTY ZORVA_PRIVATE_${o})
    foreach(h IN LISTS private)
      if(NOT EXISTS ${root}/${h}.h)
        string(APPEND errors "  private header ${h} of ${o} is no header\n")
      endif()
      string(APPEND map "private ${h}.h ${o}\n")
    endforeach()
    get_property(wraps GLOBAL PROPERTY ZORVA_WRAPS_${o})
    foreach(w IN LISTS wraps)
      string(APPEND map "wraps ${w} ${o}\n")
    endforeach()
    get_property(calls GLOBAL PROPERTY ZORVA_CALLS_${o})
    foreach(c IN LISTS calls)
      string(APPEND map "calls ${c} ${o}\n")
    endforeach()
  endforeach()
  get_property(fences GLOBAL PROPERTY ZORVA_FENCES)
  foreach(fence IN LISTS fences)
    get_property(rows GLOBAL PROPERTY ZORVA_FENCE_FILES_${fence})
    foreach(row IN LISTS rows)
      _zorva_row_files(${row} "fence ${fence}" matched)
      foreach(f IN LISTS matched)
        string(APPEND map "fence ${fence} file ${f}\n")
      endforeach()
    endforeach()
    get_property(headers GLOBAL PROPERTY ZORVA_FENCE_HEADERS_${fence})
    foreach(h IN LISTS headers)
      if(NOT EXISTS ${root}/${h}.h)
        string(APPEND errors "  header ${h} of fence ${fence} is no header\n")
      endif()
      string(APPEND map "fence ${fence} header ${h}.h\n")
    endforeach()
    foreach(kind wraps calls)
      string(TOUPPER ${kind} KIND)
      get_property(values GLOBAL PROPERTY ZORVA_FENCE_${KIND}_${fence})
      foreach(v IN LISTS values)
        string(APPEND map "fence ${fence} ${kind} ${v}\n")
      endforeach()
    endforeach()
  endforeach()
  foreach(f IN LISTS all_files)
    if(DEFINED "stem_claims_${f}")
      set(c "${stem_claims_${f}}")
    else()
      set(c "${claims_${f}}")
    endif()
    list(LENGTH c n)
    if(n EQUAL 0)
      string(APPEND errors "  ${f}: claimed by no library\n")
    elseif(n GREATER 1)
      string(REPLACE ";" ", " c "${c}")
      string(APPEND errors "  ${f}: claimed by ${c}\n")
    else()
      list(APPEND "files_${c}" ${f})
      string(APPEND map "file ${f} ${c}\n")
    endif()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Every source file belongs to exactly one library (cmake/Layout.cmake):\n${errors}")
  endif()

  foreach(o IN LISTS owners)
    set_property(GLOBAL PROPERTY ZORVA_FILES_${o} ${files_${o}})
    set(sources "")
    foreach(f IN LISTS "files_${o}")
      if(f MATCHES "\\.(cpp|c)$")
        list(APPEND sources ${root}/${f})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY ZORVA_SOURCES_${o} ${sources})
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/layout/owners.txt CONTENT "${map}" @ONLY)
endfunction()

# The sources the table gives an owner (absolute paths).
function(zorva_owner_sources owner out)
  get_property(s GLOBAL PROPERTY ZORVA_SOURCES_${owner})
  set(${out} ${s} PARENT_SCOPE)
endfunction()

# Files compiled on their own even with ZORVA_UNITY_BATCHES, each with the reason.
set(ZORVA_UNITY_APART
  # Include the X11 headers (EGL's platform header pulls them in), whose macros and typedefs
  # (None, Bool, Status, KeyCode...) would reach the files batched after them.
  Runtime/GfxDevice/GLContext.cpp
  PlatformDependent/Linux/SDLWindowBackend.cpp
)

# zorva_unity_batches(<library> <sources variable>): replaces the library's C++ files in the
# list with translation units of ZORVA_UNITY_BATCH_SIZE files each, the files of one folder
# together and in path order. A batch names its files relative to the source root, so that
# two clones in different folders write the same batch and the compiler cache serves both.
# Names a file keeps to itself (static, or in its anonymous namespace) must differ from those
# of the other files of its library. Generated sources (added to the library later) and the
# files of ZORVA_UNITY_APART compile on their own.
function(zorva_unity_batches name sources_var)
  set(kept "")
  set(folders "")
  foreach(f IN LISTS ${sources_var})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    if(NOT rel MATCHES "\\.cpp$" OR rel IN_LIST ZORVA_UNITY_APART)
      list(APPEND kept ${f})
      continue()
    endif()
    get_filename_component(dir ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(files_${key} "")
    endif()
    list(APPEND files_${key} ${rel})
  endforeach()
  set(batches "")
  set(number 0)
  foreach(key IN LISTS folders)
    list(SORT files_${key})
    list(LENGTH files_${key} n)
    set(first 0)
    while(first LESS n)
      list(SUBLIST files_${key} ${first} ${ZORVA_UNITY_BATCH_SIZE} batch)
      list(LENGTH batch size)
      if(size EQUAL 1)
        list(APPEND batches ${PROJECT_SOURCE_DIR}/${batch})
      else()
        set(content "")
        foreach(rel IN LISTS batch)
          string(APPEND content "#include \"${rel}\"\n")
        endforeach()
        set(out ${PROJECT_BINARY_DIR}/unity/${name}_${number}.cpp)
        file(CONFIGURE OUTPUT ${out} CONTENT "${content}")
        list(APPEND batches ${out})
        math(EXPR number "${number} + 1")
      endif()
      math(EXPR first "${first} + ${ZORVA_UNITY_BATCH_SIZE}")
    endwhile()
  endforeach()
  set(${sources_var} ${batches} ${kept} PARENT_SCOPE)
endfunction()

# zorva_subsystem(<library> [PKG <pkg-config module>...] [LIBS <library>...])
# Defines the OBJECT library zorva_<library> from the files the table gives it; it links
# the libraries it uses (and through them theirs).
function(zorva_subsystem name)
  cmake_parse_arguments(ARG "" "" "PKG;LIBS" ${ARGN})
  zorva_owner_sources(${name} sources)
  if(ZORVA_UNITY_BATCHES)
    zorva_unity_batches(${name} sources)
  endif()
  add_library(zorva_${name} OBJECT ${sources})
  if(ZORVA_UNITY_BATCHES)
    # A batch includes its files as if they were headers; what a file keeps in its anonymous
    # namespace stays its own all the same (g++ warns of it, clang does not).
    target_compile_options(zorva_${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
  target_include_directories(zorva_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  get_property(uses GLOBAL PROPERTY ZORVA_USES_${name})
  foreach(u IN LISTS uses)
    target_link_libraries(zorva_${name} PUBLIC zorva_${u})
  endforeach()
  foreach(p IN LISTS ARG_PKG)
    pkg_check_modules(PKG_${p} REQUIRED IMPORTED_TARGET ${p})
    target_link_libraries(zorva_${name} PUBLIC PkgConfig::PKG_${p})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(zorva_${name} PUBLIC ${ARG_LIBS})
  endif()
  target_link_libraries(zorva_${name} PUBLIC Threads::Threads)
  # An upward include stops the build before anything compiles.
  add_dependencies(zorva_${name} zorva_layer_check)
  if(ZORVA_SHARED_LIBRARIES)
    # The objects go into the shared library; as a dependency of its users the object library
    # only passes on its include folders and third-party libraries.
    add_library(zorva_${name}_shared SHARED)
    set_target_properties(zorva_${name}_shared PROPERTIES OUTPUT_NAME zorva_${name})
    target_link_libraries(zorva_${name}_shared PUBLIC zorva_${name})
    foreach(u IN LISTS uses)
      target_link_libraries(zorva_${name}_shared PUBLIC zorva_${u}_shared)
    endforeach()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_link_options(zorva_${name}_shared PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()

# zorva_take(<target> <library>): the code of one runtime library goes into a target: its
# objects, or with ZORVA_SHARED_LIBRARIES a link to its shared library.
function(zorva_take target library)
  if(ZORVA_SHARED_LIBRARIES)
    target_link_libraries(${target} PRIVATE zorva_${library}_shared)
  else()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:zorva_${library}>)
    target_link_libraries(${target} PRIVATE zorva_${library})
  endif()
endfunction()

# Links the objects of <library> and of every library it uses into a target.
function(zorva_link_libraries target library)
  get_property(below GLOBAL PROPERTY ZORVA_BELOW_${library})
  foreach(lib IN LISTS below ITEMS ${library})
    zorva_take(${target} ${lib})
  endforeach()
endfunction()

# Links every runtime library into a target, as the player does.
function(zorva_link_runtime target)
  get_property(libs GLOBAL PROPERTY ZORVA_LIBRARIES)
  foreach(lib IN LISTS libs)
    zorva_take(${target} ${lib})
  endforeach()
  target_link_options(${target} PRIVATE -rdynamic)
endfunction()

# Links the data tools' libraries (with the runtime libraries they sit on) into a target.
function(zorva_link_tools target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:zorva_datafile>)
  target_link_libraries(${target} PRIVATE zorva_datafile)
endfunction()

# The checks that the libraries point one way, both run by every build:
#  - includes: a file includes only headers of its own library and of the libraries that one
#    uses, none that another library keeps private, and project headers always in quotes
#    (Tools/Layout/check_includes.py, reading the table);
#  - links: every library links into an executable with only the libraries it uses, so no
#    object of it refers to a symbol defined higher up or beside it.
function(zorva_layer_checks)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(owners GLOBAL PROPERTY ZORVA_OWNERS)
  set(files "")
  foreach(o IN LISTS owners)
    get_property(f GLOBAL PROPERTY ZORVA_FILES_${o})
    foreach(x IN LISTS f)
      list(APPEND files ${PROJECT_SOURCE_DIR}/${x})
    endforeach()
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/Tools/Layout/check_includes.py)
  set(stamp ${PROJECT_BINARY_DIR}/layout/includes.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${script} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/layout/owners.txt ${stamp}
    DEPENDS ${script} ${PROJECT_BINARY_DIR}/layout/owners.txt ${files}
    COMMENT "Checking that every file includes only headers of the libraries its own uses"
    VERBATIM)
  add_custom_target(zorva_layer_check ALL DEPENDS ${stamp})

  set(main ${PROJECT_BINARY_DIR}/layout/link_check_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main()\n{\n    return 0;\n}\n")
  get_property(libs GLOBAL PROPERTY ZORVA_LIBRARIES)
  foreach(lib IN LISTS libs)
    add_executable(zorva_link_check_${lib} ${main})
    set_target_properties(zorva_link_check_${lib} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layout)
    zorva_link_libraries(zorva_link_check_${lib} ${lib})
  endforeach()
endfunction()

find_package(Threads REQUIRED)
