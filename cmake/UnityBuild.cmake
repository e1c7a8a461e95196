# Unity builds for the programs around the libraries: the simulated board, the tools and the
# tests. Each of their sources is small beside the headers it reads (the board's API,
# GoogleTest, the JSON and command-line libraries), and every build directory compiles them
# again, so a target compiles as one source that reads those headers once. Names local to a
# file share one scope with the target's other files: name them for what they are, put what
# several files need in a header of their own, and keep using-directives inside functions.
# The freestanding libraries never build this way: their objects are the shipped bytes.
# Off: one object per source, for quick rebuilds while editing.
option(BOARD_UNITY_BUILD "Compile the board, the tools and the tests one unity source per target"
       ON)

function(board_unity_build)
  if(BOARD_UNITY_BUILD)
    foreach(target IN LISTS ARGN)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endforeach()
  endif()
endfunction()
