// The board-profile reader on any file: a profile is read, parsed, checked whole and applied,
// or refused with a BoardProfileError naming the file; nothing else may escape, and a refused profile leaves the
// board as it was (checked on the values a profile most often changes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/board.h"
#include "sim/board_profile.h"
#include "sim/buses/hardware_monitor.h"
#include "fuzz/support/input_file.h"

namespace {

bool g_dirty = true;  // the board holds an applied profile

[[noreturn]] void Finding(const char *what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::Board &board = sim::board();
  // A length that is a multiple of seven picks a board without device models, on which a
  // profile naming one is refused by what the board lacks.
  const bool bare = size % 7 == 0;
  if (bare) {
    board.Reset();
    g_dirty = true;
  } else if (g_dirty) {
    sim::InstallDefaultBoard(board);
    g_dirty = false;
  }
  const std::string &file = fuzzing::InputFile(data, size);
  const auto *monitor = board.Find<sim::HardwareMonitor>();
  const uint8_t cpuTemperature = monitor ? monitor->Reading(0x71) : 0;
  const uint64_t platformInfo = board.cpu.Msr(0xCE);
  try {
    sim::LoadBoardProfile(board, file);
    g_dirty = true;
  } catch (const sim::BoardProfileError &e) {
    if (std::string(e.what()).rfind("the board profile " + file + " cannot be used: ", 0) != 0)
      Finding("a refusal that does not name the profile");
    if ((monitor && monitor->Reading(0x71) != cpuTemperature) ||
        board.cpu.Msr(0xCE) != platformInfo)
      Finding("a refused profile changed the board");
  }
  return 0;
}
