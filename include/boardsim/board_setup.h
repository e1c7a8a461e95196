/* Setting up the simulated board from C: the default board, or a board profile on top of it.
 * A host calls one of these before it loads a library, whose constructors already read the
 * board. In libboardsim (pkg-config kesta-boardsim, CMake KestaBoard::boardsim). */
#ifndef BOARDSIM_BOARD_SETUP_H
#define BOARDSIM_BOARD_SETUP_H
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Empties the board and installs the default board: every device the libraries touch, with
 * plausible contents (the C++ sim::InstallDefaultBoard). */
void boardsim_install_default_board(void);

/* Installs the default board and applies the board profile in the file at `path` to it
 * (the format is in docs/simulated-board.md). Returns 0 when the profile is applied. Returns -1
 * when it cannot be read or is refused: the board is left as the default board, and `error`,
 * unless null, holds the reason, cut to fit `errorSize` bytes with its terminating zero. */
int boardsim_load_board_profile(const char *path, char *error, size_t errorSize);

/* Copies the first `size` bytes of the simulated flash chip (the installed firmware image,
 * 16 MiB on the default board) to `buffer`, as a tool needs them to make a capsule. Returns the
 * chip's size in bytes, however many were copied; 0 when the board has no flash chip. */
size_t boardsim_read_flash(void *buffer, size_t size);

/* A flash tool's progress: called with each step record the flash library hands to the driver
 * library's SEG32_CALLBACK, that is after each flash step of a check or update called with a
 * nonzero hook value. `hook` is that value, `stepRecord` the record's TELM_STEP_RECORD_SIZE
 * bytes (decode them with TELM_DecodeStepRecord of tarnfeld/flash_library.h), valid during
 * the call only; `context` is what was given here. It runs on the thread inside the flash
 * library's call, with the board held: it may read the library's TELM_block_count, and must
 * not call the flash library or wait for another thread that calls the board. */
typedef void (*BoardsimStepHook)(uint64_t hook, const uint8_t *stepRecord, void *context);

/* Hands every later step record to `function` with `context` (null: to nobody). Setting the
 * board up (the two calls above) empties it and removes the hook, so set it afterwards. */
void boardsim_set_step_hook(BoardsimStepHook function, void *context);

#ifdef __cplusplus
}
#endif

#endif /* BOARDSIM_BOARD_SETUP_H */
