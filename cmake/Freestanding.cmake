# The two deliverables are freestanding shared objects: no C or C++ run-time,
# no libgcc, nothing exported or imported beyond the binary contract.
set(FREESTANDING_COMPILE_OPTIONS
  -ffreestanding $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fno-stack-protector -fno-gnu-unique -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden> -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-tree-loop-distribute-patterns -fno-plt
  $<$<COMPILE_LANGUAGE:CXX>:-fno-use-cxa-atexit>)

# Sources that go into a freestanding deliverable; also compiled hosted into
# the unit-test copies, so they must not depend on either environment.
function(add_freestanding_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "" ${ARGN})
  add_library(${name} SHARED)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                          LINKER_LANGUAGE CXX)
  target_compile_options(${name} PRIVATE ${FREESTANDING_COMPILE_OPTIONS})
  target_link_options(${name} PRIVATE -nostdlib -nodefaultlibs
    -Wl,--version-script=${ARG_VERSION_SCRIPT} -Wl,-Bsymbolic
    -Wl,-z,now -Wl,--build-id -Wl,--as-needed)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
