# Precompiled headers for the test programs whose many sources all start with GoogleTest and
# the board's API, when they compile one object per source (BOARD_UNITY_BUILD off): measured,
# they halve what compiling brellis_tests costs in every variant.
# The tools and the tests of the tools are left out: most of their sources need only part of
# the JSON and command-line headers, and a precompiled header of all of them cost those
# targets more than it saved. Off by default under a compiler launcher: ccache does not cache
# a compile that reads a precompiled header, and caches the headers' work itself. A source
# that forgets an include still compiles here, not in a build without them.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(board_pch_default OFF)
else()
  set(board_pch_default ON)
endif()
option(BOARD_PRECOMPILED_HEADERS "Precompiled headers for the larger test programs"
       ${board_pch_default})

if(BOARD_PRECOMPILED_HEADERS)
  foreach(target brellis_tests sim_tests)
    # A unity target reads the headers once already: precompiling them would be a second
    # compile of the same headers for the one source that reads them.
    if(TARGET ${target})
      get_target_property(unity ${target} UNITY_BUILD)
    endif()
    if(TARGET ${target} AND NOT unity)
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <cstdint> <functional> <map>
        <memory> <string> <vector> "${PROJECT_SOURCE_DIR}/sim/board.h")
    endif()
  endforeach()
endif()
