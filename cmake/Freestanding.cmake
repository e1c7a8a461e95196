# The two deliverables are freestanding shared objects: no C or C++ run-time,
# no libgcc, nothing exported or imported beyond the binary contract. They are
# optimised in every build type: their size limits (the Windows contract check)
# and their memory speed hold for what ships, not only for a release build.
# Two options exist in gcc only: clang never emits STB_GNU_UNIQUE symbols, and
# under -ffreestanding it turns no loop into a library call.
set(IS_GCC $<OR:$<COMPILE_LANG_AND_ID:C,GNU>,$<COMPILE_LANG_AND_ID:CXX,GNU>>)
set(NO_GNU_UNIQUE $<${IS_GCC}:-fno-gnu-unique>)
set(FREESTANDING_COMPILE_OPTIONS
  -ffreestanding $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fno-stack-protector ${NO_GNU_UNIQUE} -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden> -fno-asynchronous-unwind-tables
  -fno-unwind-tables $<${IS_GCC}:-fno-tree-loop-distribute-patterns> -fno-plt -O2
  $<$<COMPILE_LANGUAGE:CXX>:-fno-use-cxa-atexit>
  # Each function in a section of its own, so that the link drops whatever no entry point
  # reaches: shared helpers one library never calls do not ship in it.
  -ffunction-sections
  # Two builds from different directories give the same bytes.
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# Objects too, in ELF only: the PE linker's script has no rule for ".bss.*" sections and
# would store the zero-filled ones in the file as initialised data.
if(NOT WIN32)
  list(APPEND FREESTANDING_COMPILE_OPTIONS -fdata-sections)
endif()

# Sources that go into a freestanding deliverable; also compiled hosted into
# the unit-test copies, so they must not depend on either environment.
#
# On Windows the exports are the ones marked for export in the sources (the
# version script is ELF-only), the DLL links only kernel32 and the import libraries
# made from WIN32_IMPORTS (its contract's "dll function" lines), and WIN32_ENTRY
# names its entry routine (none: the loader calls nothing).
function(add_freestanding_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT;WIN32_ENTRY;WIN32_IMPORTS" "" ${ARGN})
  add_library(${name} SHARED)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                          LINKER_LANGUAGE CXX)
  target_compile_options(${name} PRIVATE ${FREESTANDING_COMPILE_OPTIONS}
                                         ${BOARD_LIBRARY_COMPILE_OPTIONS})
  if(WIN32)
    if(NOT ARG_WIN32_ENTRY)
      set(entry 0)
    elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(entry _${ARG_WIN32_ENTRY}@12)  # a __stdcall entry taking three words
    else()
      set(entry ${ARG_WIN32_ENTRY})
    endif()
    set_target_properties(${name} PROPERTIES PREFIX "")
    # No auto-import: the loader-run relocator it needs is part of the run-time.
    # No time stamp in the headers: two builds of the same sources give the same DLL.
    target_link_options(${name} PRIVATE -nostdlib -nodefaultlibs -Wl,--entry=${entry}
      -Wl,--no-insert-timestamp -Wl,--gc-sections
      -Wl,--exclude-all-symbols -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
    link_contract_imports(${name} ${ARG_WIN32_IMPORTS})
    target_link_libraries(${name} PRIVATE kernel32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/windows/pe_compiler_support.cpp)
    # The DLL ships without its symbol table (most of its size): only the entry routine and
    # the constructor-list sentinels stay, which the contract check looks up.
    set(keep --keep-symbol=__CTOR_LIST__ --keep-symbol=__DTOR_LIST__)
    if(ARG_WIN32_ENTRY)
      list(APPEND keep --keep-symbol=${entry})
    endif()
    # strip writes the current time into the PE header unless SOURCE_DATE_EPOCH says which;
    # 0 is what the linker's --no-insert-timestamp left there.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
              ${CMAKE_STRIP} --strip-all ${keep} $<TARGET_FILE:${name}>
      VERBATIM)
  else()
    target_link_options(${name} PRIVATE -nostdlib -nodefaultlibs
      -Wl,--version-script=${ARG_VERSION_SCRIPT} -Wl,-Bsymbolic
      -Wl,-z,now -Wl,--build-id -Wl,--as-needed -Wl,--gc-sections)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# The import libraries of the DLLs a Windows deliverable imports from, other than kernel32
# (the toolchain's): made by dlltool from the contract's "dll function" lines, not taken from
# the simulated board's DLLs. So the deliverable links without the board built (the
# reproducible check compiles only what it compares), and a call to anything the contract
# does not list, such as a C++ function of the board, fails at the link.
function(link_contract_imports name contract)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${contract})
  file(STRINGS ${contract} lines REGEX "^[^ ]+ [^ ]+$")
  set(dlls)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll STREQUAL "kernel32.dll")
      string(REGEX REPLACE ".* " "" function "${line}")
      list(APPEND dlls ${dll})
      list(APPEND functions_${dll} ${function})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dlls)
  # Inside the build directory, so that the link names them by a relative path: the linker
  # orders the import tables by the path of each import library, and the DLL must not depend
  # on where the build directory is.
  set(dir ${CMAKE_BINARY_DIR}/lib/imports-of-${name})
  set(libraries)
  foreach(dll IN LISTS dlls)
    get_filename_component(base ${dll} NAME_WE)
    string(JOIN "\n  " exports ${functions_${dll}})
    file(CONFIGURE OUTPUT ${dir}/${base}.def CONTENT "LIBRARY ${dll}\nEXPORTS\n  ${exports}\n")
    add_custom_command(OUTPUT ${dir}/lib${base}.a
      COMMAND ${CMAKE_DLLTOOL} --input-def ${base}.def --dllname ${dll} --output-lib lib${base}.a
      WORKING_DIRECTORY ${dir}
      DEPENDS ${dir}/${base}.def
      COMMENT "Making the import library of ${dll} that ${name} may use"
      VERBATIM)
    list(APPEND libraries ${dir}/lib${base}.a)
  endforeach()
  add_custom_target(${name}_contract_imports DEPENDS ${libraries})
  add_dependencies(${name} ${name}_contract_imports)
  target_link_libraries(${name} PRIVATE ${libraries})
endfunction()

# One layer of the libraries: an object library of the sources of one directory, compiled as
# the deliverables are and linked into those of INTO that this build makes. USES names the
# layers whose headers its files may include (besides its own and the public headers);
# scripts/check-layers.sh reads these calls and fails on any other include, so keep USES on
# the line of the call. PART makes a second object library of the same layer, for sources
# that only some deliverables take.
function(board_layer name)
  cmake_parse_arguments(ARG "" "PART" "USES;INTO;SOURCES" ${ARGN})
  set(target layer_${name})
  if(ARG_PART)
    string(APPEND target _${ARG_PART})
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  add_library(${target} OBJECT ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${FREESTANDING_COMPILE_OPTIONS}
                                           ${BOARD_LIBRARY_COMPILE_OPTIONS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(TARGET ${target} PROPERTY BOARD_LAYER_USES ${ARG_USES})
  foreach(library ${ARG_INTO})
    if(TARGET ${library})
      target_link_libraries(${library} PRIVATE ${target})
    endif()
  endforeach()
endfunction()
