// The C set-up entry points of include/boardsim/board_setup.h, over the board's C++ API.
#include "boardsim/board_setup.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "sim/board.h"
#if !defined(_WIN32)
#include "sim/board_profile.h"
#endif
#include "sim/flash/spi_flash.h"

namespace {

// Cuts the text to errorSize - 1 bytes so that the terminator always fits: with errorSize 3, "no
// board" arrives as "no". A null or zero-sized buffer drops the text, so a caller may go without
// the message.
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
  // Installed before the path is looked at, so a -1 return leaves the default board in place, not
  // the state of an earlier run.
  sim::InstallDefaultBoard(board);
  if (!path) {
    CopyError("no board profile file given", error, errorSize);
    return -1;
  }
#if defined(_WIN32)
  // The DLL build carries no JSON reader.
  CopyError("the Windows build of the board reads no board profiles", error, errorSize);
  return -1;
#else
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
#endif
}

// Returns the whole chip size however little was copied, so a null buffer or size 0 just asks for
// the size. Bytes of a larger buffer past the chip stay untouched; 0 means the board has no flash.
size_t boardsim_read_flash(void *buffer, size_t size) {
  sim::Board &board = sim::board();
  auto lock = board.Lock();
  const sim::SpiFlash *flash = board.Find<sim::SpiFlash>();
  if (!flash) return 0;
  const size_t chip = sim::SpiFlash::kSize;
  if (buffer && size) std::memcpy(buffer, flash->Data(), std::min(size, chip));
  return chip;
}

void boardsim_set_step_hook(BoardsimStepHook function, void *context) {
  sim::Board &board = sim::board();
  auto lock = board.Lock();
  if (!function) {
    board.onStepCallback = nullptr;
    return;
  }
  // The context is kept as a raw pointer and must outlive the hook.
  board.onStepCallback = [function, context](const sim::StepCallbackRecord &call) {
    function(call.hook, call.record.empty() ? nullptr : call.record.data(), context);
  };
}

}  // extern "C"
