# cmake --install: the libraries, the simulated board and host stand-in, the public and
# board headers, the tools with their man pages and bash completion, the docs, the board
# profiles, a CMake package (find_package(KestaBoard)) and pkg-config files. The tools look for
# the libraries in ../lib beside bin/, so lib/ is plain lib/ here as in the build tree. A Windows
# build installs its DLLs and the mingw run-time they need into bin/, the import libraries into
# lib/, and no pkg-config files.
include(CMakePackageConfigHelpers)
set(board_package KestaBoard)
set(board_cmake_dir lib/cmake/${board_package})

set(board_installed_libraries brellis boardsim hoststandin)
if(TARGET tarnfeld)
  list(APPEND board_installed_libraries tarnfeld)
endif()
install(TARGETS ${board_installed_libraries} EXPORT ${board_package}Targets
  LIBRARY DESTINATION lib ARCHIVE DESTINATION lib RUNTIME DESTINATION bin
  INCLUDES DESTINATION include)
# The driver library for a real board, for hosts of their own (docs/real-hardware.md).
if(TARGET ferrox-linux)
  install(TARGETS ferrox-linux LIBRARY DESTINATION lib)
endif()
foreach(tool brellis-host tarnfeld-flash)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
    # Made by the tool from its command table (tools/CMakeLists.txt).
    if(TARGET ${tool}-docs)
      install(FILES ${CMAKE_BINARY_DIR}/share/man/man1/${tool}.1 DESTINATION share/man/man1)
      install(FILES ${CMAKE_BINARY_DIR}/share/bash-completion/completions/${tool}
              DESTINATION share/bash-completion/completions)
    endif()
  endif()
endforeach()

install(DIRECTORY include/ DESTINATION include)
# The board's C++ API keeps its place in the tree (sim/...), so installed programs
# include it exactly as programs built in the tree do.
install(DIRECTORY sim/ DESTINATION include/sim FILES_MATCHING PATTERN "*.h")
install(DIRECTORY docs/ DESTINATION share/doc/${board_package})
install(FILES README.md DESTINATION share/doc/${board_package})
# The example hosts and flash tool, to build against this prefix as they are.
install(DIRECTORY examples/ DESTINATION share/doc/${board_package}/examples)
# The shipped board profiles, for --board and sim::LoadBoardProfile.
install(DIRECTORY boards/ DESTINATION share/${board_package}/boards)

if(WIN32)
  install(FILES ${BOARD_MINGW_RUNTIME_DLLS} DESTINATION bin)
endif()

install(EXPORT ${board_package}Targets NAMESPACE ${board_package}:: DESTINATION ${board_cmake_dir})
configure_package_config_file(cmake/${board_package}Config.cmake.in
  ${CMAKE_BINARY_DIR}/${board_package}Config.cmake INSTALL_DESTINATION ${board_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/${board_package}ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/${board_package}Config.cmake
              ${CMAKE_BINARY_DIR}/${board_package}ConfigVersion.cmake
        DESTINATION ${board_cmake_dir})

# A file for each library this build makes: the 32-bit build has no flash library.
set(board_pkgconfig_files kesta-boardsim kesta-hoststandin kesta-brellis)
if(WIN32)
  set(board_pkgconfig_files)
elseif(TARGET tarnfeld)
  list(APPEND board_pkgconfig_files kesta-tarnfeld)
endif()
foreach(pc ${board_pkgconfig_files})
  configure_file(cmake/pkgconfig/${pc}.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION lib/pkgconfig)
endforeach()
