/* Setting up the simulated board from C: the default board, or a board profile on top of it.
 * A host calls one of these before it loads a library, whose constructors already read the
 * board. In libboardsim (pkg-config kesta-boardsim, CMake KestaBoard::boardsim). */
#ifndef BOARDSIM_BOARD_SETUP_H
#define BOARDSIM_BOARD_SETUP_H
#include <stddef.h>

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

#ifdef __cplusplus
}
#endif

#endif /* BOARDSIM_BOARD_SETUP_H */
