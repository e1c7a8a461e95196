#include "tools/shared/board_state.h"

#include <filesystem>

#include "json_fields/json_fields.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"

namespace tools {

using nlohmann::json;

namespace {

constexpr const char *kBoardStateKind = "board state";
// Far above what the device models keep (well under a megabyte); a larger file is not one
// this tool wrote, and is refused before it is read.
constexpr uintmax_t kMaxFileSize = 64ull << 20;

// The file's text, refused unread when it is larger than any board state.
std::string ReadStateText(const std::string &path) {
  std::string text, problem;
  if (!json_fields::ReadText(path, kMaxFileSize, kBoardStateKind, &text, &problem))
    throw FileError(json_fields::Unusable(kBoardStateKind, path, problem));
  return text;
}

}  // namespace

void LoadBoardState(const std::string &path, sim::Board &board) {
  // Written back at the end of the run: a place that cannot take it is refused now.
  RequireWritableFile(path, "the board state");
  if (!std::filesystem::exists(path)) return;
  const std::string text = ReadStateText(path);
  std::string problem;
  json state;
  if (!json_fields::Parse(text, &state, &problem))
    throw FileError(json_fields::Unusable(kBoardStateKind, path, problem));
  try {
    ApplyBoardState(state, board);
  } catch (const json_fields::FieldError &e) {
    throw FileError(json_fields::Unusable(kBoardStateKind, path, e));
  }
}

void SaveBoardState(const std::string &path, const sim::Board &board) {
  nlohmann::json previous;
  if (std::filesystem::exists(path)) {
    std::string problem;
    if (!json_fields::Parse(ReadStateText(path), &previous, &problem)) previous = nullptr;
  }
  WriteFileAtomically(path, JsonText(BoardStateJson(board, std::move(previous)), 2) + "\n",
                      "the board state");
}

}  // namespace tools
