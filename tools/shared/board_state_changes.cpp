/*
 * Walks two JSON state documents in parallel and collects one text line per difference. Compare
 * recurses through objects and equal-length arrays, extending the path as it goes, and hands pairs
 * of equally long hexadecimal strings to CompareRegisters. Whatever is left is printed whole, old
 * value and new.
 */
#include "tools/shared/board_state_changes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tools {
namespace {

// A register file is kept as one hexadecimal string of its bytes.
bool IsHexBytes(const nlohmann::json &value) {
  if (!value.is_string()) return false;
  const std::string &text = value.get_ref<const std::string &>();
  return !text.empty() && text.size() % 2 == 0 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

void CompareRegisters(const std::string &path, const std::string &before, const std::string &after,
                      std::vector<std::string> &out) {
  // Both strings must have the same length, which Compare checks first. Two digits make one byte,
  // so i / 2 is the register: "0010" against "0020" differs at i = 2 and gives [0x01]: 0x10
  // before, 0x20 now.
  for (size_t i = 0; i + 1 < before.size(); i += 2) {
    if (before.compare(i, 2, after, i, 2) == 0) continue;
    char line[160];
    std::snprintf(line, sizeof line, "%s[0x%02zX]: 0x%s before, 0x%s now", path.c_str(), i / 2,
                  before.substr(i, 2).c_str(), after.substr(i, 2).c_str());
    out.push_back(line);
  }
}

void Compare(const std::string &path, const nlohmann::json &before, const nlohmann::json &after,
             std::vector<std::string> &out) {
  if (before == after) return;
  const std::string at = path.empty() ? "" : path + ".";
  if (before.is_object() && after.is_object()) {
    // A key on one side only is compared with null; the second loop adds just the keys new in
    // after, so none is reported twice.
    for (const auto &[key, value] : before.items())
      Compare(at + key, value, after.contains(key) ? after[key] : nlohmann::json(), out);
    for (const auto &[key, value] : after.items())
      if (!before.contains(key)) Compare(at + key, nlohmann::json(), value, out);
    return;
  }
  if (before.is_array() && after.is_array() && before.size() == after.size()) {
    for (size_t i = 0; i < before.size(); ++i)
      Compare(path + "[" + std::to_string(i) + "]", before[i], after[i], out);
    return;
  }
  if (IsHexBytes(before) && IsHexBytes(after) &&
      before.get_ref<const std::string &>().size() == after.get_ref<const std::string &>().size()) {
    CompareRegisters(path, before, after, out);
    return;
  }
  out.push_back(path + ": " + before.dump() + " before, " + after.dump() + " now");
}

}  // namespace

std::vector<std::string> BoardStateChanges(const nlohmann::json &before,
                                           const nlohmann::json &after) {
  std::vector<std::string> out;
  // Only the sections are compared when present, so paths start at the section's name.
  Compare("", before.contains("sections") ? before["sections"] : before,
          after.contains("sections") ? after["sections"] : after, out);
  return out;
}

}  // namespace tools
