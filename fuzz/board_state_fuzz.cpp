// The board-state reader on any text: a state is taken or refused with a FieldError naming
// the field; nothing else may escape. A state taken is saved again and must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/support/input_file.h"
#include "json_fields/json_fields.h"
#include "sim/board.h"
#include "tools/shared/board_state.h"

namespace {

[[noreturn]] void Finding(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::Board &board = sim::board();
  // A length that is a multiple of seven picks a board without device models, whose sections
  // are skipped rather than read into nothing.
  const bool bare = size % 7 == 0;
  auto install = [&] {
    if (bare)
      board.Reset();
    else
      sim::InstallDefaultBoard(board);
  };
  install();
  std::string text, problem;
  nlohmann::json state;
  if (!json_fields::ReadText(fuzzing::InputFile(data, size), 64ull << 20, "board state",
                                  &text, &problem))
    Finding("an input file that cannot be read:", problem);
  if (!json_fields::Parse(text, &state, &problem)) return 0;
  try {
    tools::ApplyBoardState(state, board);
  } catch (const json_fields::FieldError &e) {
    if (e.problem().empty()) Finding("a state refused without a word");
    return 0;
  }
  // What is written back is what the next run reads.
  const nlohmann::json saved = tools::BoardStateJson(board, state);
  install();
  try {
    tools::ApplyBoardState(saved, board);
  } catch (const json_fields::FieldError &e) {
    Finding("a state taken was written back in a form that is refused:", e.what());
  }
  if (tools::BoardStateJson(board, saved) != saved)
    Finding("a state written back loads as another state");
  return 0;
}
