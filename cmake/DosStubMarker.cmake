# Windows builds: a text marker in the DOS stub of a linked DLL, written after the
# link by windows/pe_marker.cpp, which runs on the build machine and so is built
# with the host compiler.
function(add_dos_stub_marker target marker offset)
  find_program(BOARD_HOST_CXX NAMES c++ g++ REQUIRED)
  set(tool ${CMAKE_BINARY_DIR}/host/pe_marker)
  if(NOT TARGET pe_marker_tool)
    add_custom_command(OUTPUT ${tool}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
      COMMAND ${BOARD_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror
              ${PROJECT_SOURCE_DIR}/windows/pe_marker.cpp -o ${tool}
      DEPENDS ${PROJECT_SOURCE_DIR}/windows/pe_marker.cpp
      COMMENT "Building the host tool pe_marker")
    add_custom_target(pe_marker_tool DEPENDS ${tool})
  endif()
  add_dependencies(${target} pe_marker_tool)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} stamp $<TARGET_FILE:${target}> ${marker} ${offset}
    COMMENT "Writing the DOS stub marker into ${target}"
    VERBATIM)
  # The tool itself relinks nothing: a changed tool must stamp the DLL anew.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/windows/pe_marker.cpp)
endfunction()
