// The C set-up entry points of include/boardsim/board_setup.h, over the board's C++ API.
#include "boardsim/board_setup.h"

#include <cstring>
#include <exception>

#include "sim/board.h"
#include "sim/board_profile.h"

namespace {

void CopyError(const char *text, char *error, size_t errorSize) {
  if (!error || errorSize == 0) return;
  size_t n = std::strlen(text);
  if (n >= errorSize) n = errorSize - 1;
  std::memcpy(error, text, n);
  error[n] = '\0';
}

}  // namespace

extern "C" {

void boardsim_install_default_board(void) {
  sim::InstallDefaultBoard(sim::board());
}

int boardsim_load_board_profile(const char *path, char *error, size_t errorSize) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  if (!path) {
    CopyError("no board profile file given", error, errorSize);
    return -1;
  }
  // No exception may cross into a C caller.
  try {
    sim::LoadBoardProfile(board, path);
  } catch (const std::exception &e) {
    CopyError(e.what(), error, errorSize);
    return -1;
  } catch (...) {
    CopyError("the board profile could not be applied", error, errorSize);
    return -1;
  }
  return 0;
}

}  // extern "C"
