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
  std::string before;
  if (std::filesystem::exists(path)) {
    before = ReadStateText(path);
    std::string problem;
    if (!json_fields::Parse(before, &previous, &problem)) previous = nullptr;
  }
  const std::string text = JsonText(BoardStateJson(board, std::move(previous)), 2) + "\n";
  // A run that changed nothing leaves the file alone: its inode, its time and its links.
  if (text == before) return;
  WriteFileAtomically(path, text, "the board state");
}

}  // namespace tools
