#include "tools/brellis-host/profiles/profile_file.h"

#include <set>

#include "json_fields/json_fields.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

using nlohmann::json;
using json_fields::Field;
using json_fields::FieldError;

constexpr const char *kProfileKind = "profile";

uint32_t ItemId(const Field &field) {
  auto id = ParseItemId(field.String());
  if (!id) field.Expected("an item id (up to eight hexadecimal digits, \"0x10080003\")");
  return *id;
}

ProfileValue Value(const Field &field) {
  ProfileValue v;
  v.at = field.path();
  const json &value = field.value();
  if (value.is_string() && !value.get<std::string>().empty())
    v.text = value.get<std::string>();
  else if (value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX)
    v.number = static_cast<uint32_t>(value.get<uint64_t>());
  else
    field.Expected(
        "a whole number from 0 to 4294967295 or the value in the item's terms "
        "(\"Enabled\", \"-75mV\")");
  return v;
}

void Texts(const Field &object, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (auto f = object.Optional(name)) f->String();
}

BoardIdentity Board(const Field &board) {
  board.OnlyKnown(
      {"name", "firmwareVersion", "firmwareDate", "performanceCores", "efficientCores", "itemSet"});
  BoardIdentity b;
  if (auto f = board.Optional("name")) b.name = f->String();
  if (auto f = board.Optional("firmwareVersion")) b.firmwareVersion = f->String();
  if (auto f = board.Optional("firmwareDate")) b.firmwareDate = f->String();
  b.performanceCores =
      static_cast<uint32_t>(board.Member("performanceCores", "a whole number").Number(255));
  b.efficientCores =
      static_cast<uint32_t>(board.Member("efficientCores", "a whole number").Number(255));
  b.itemSet = board.Member("itemSet", "the fingerprint of the registered items").String();
  return b;
}

// A list of {KEY, "value"} entries: sub-items by subId, cores by core.
void Pairs(const Field &list, const char *key, uint64_t max,
           std::vector<std::pair<uint32_t, ProfileValue>> &out) {
  for (size_t i = 0; i < list.Size(); ++i) {
    const Field entry = list.At(i);
    entry.OnlyKnown({key, "name", "value", "meaning", "result", "resultName"});
    const Field number = entry.Member(key, "a whole number");
    const auto n = static_cast<uint32_t>(number.Number(max));
    for (const auto &[other, v] : out)
      if (other == n)
        number.Refuse(std::string(key) + " " + std::to_string(n) +
                      " is given twice; give each once");
    Texts(entry, {"name", "meaning", "result", "resultName"});
    out.emplace_back(n, Value(entry.Member("value", "a value")));
  }
}

ProfileItem Item(const Field &entry) {
  entry.OnlyKnown({"id", "name", "value", "meaning", "result", "resultName", "subItems", "cores"});
  ProfileItem item;
  item.at = entry.path();
  item.id = ItemId(entry.Member("id", "the item id, \"0x10080003\""));
  if (auto f = entry.Optional("name")) item.name = f->String();
  Texts(entry, {"meaning", "result", "resultName"});
  const int kinds = entry.Has("value") + entry.Has("subItems") + entry.Has("cores");
  if (kinds != 1)
    entry.Refuse(
        "expected exactly one of \"value\", \"subItems\" (a sub-item list) and "
        "\"cores\" (a ratio per core)");
  item.kind = entry.Has("value") ? "value" : entry.Has("subItems") ? "subItems" : "cores";
  if (auto f = entry.Optional("value")) item.value = Value(*f);
  if (auto f = entry.Optional("subItems")) Pairs(*f, "subId", UINT32_MAX - 1, item.subItems);
  if (auto f = entry.Optional("cores")) Pairs(*f, "core", 7, item.cores);
  return item;
}

Profile Read(const json &document, const std::string &path) {
  Profile profile;
  profile.path = path;
  const Field top(document, "");
  top.OnlyKnown({"format", "version", "saved", "board", "plugin", "items", "notSaved"});
  const Field format = top.Member("format", std::string("\"") + kProfileFormat + "\"");
  if (format.value() != kProfileFormat) format.Expected(std::string("\"") + kProfileFormat + "\"");
  const Field version = top.Member("version", std::to_string(kProfileVersion));
  if (version.value() != kProfileVersion)
    version.Expected(std::to_string(kProfileVersion) + " (this tool's format)");
  Texts(top, {"saved"});
  profile.board = Board(top.Member("board", "the board the profile was saved on").Object());
  if (auto plugin = top.Optional("plugin")) {
    plugin->OnlyKnown({"version", "items"});
    Texts(*plugin, {"version"});
    if (auto items = plugin->Optional("items")) items->Number(UINT32_MAX);
  }
  const Field items = top.Member("items", "a list of items");
  std::set<uint32_t> seen;
  for (size_t i = 0; i < items.Size(); ++i) {
    ProfileItem item = Item(items.At(i));
    if (!seen.insert(item.id).second)
      throw FieldError(item.at + ".id", "item " + json_fields::Shown(items.value()[i]["id"]) +
                                            " is given twice; give each item once");
    profile.items.push_back(std::move(item));
  }
  if (auto notSaved = top.Optional("notSaved"))
    for (size_t i = 0; i < notSaved->Size(); ++i)
      notSaved->At(i).OnlyKnown({"id", "name", "reason", "result", "resultName", "data"});
  return profile;
}

}  // namespace

Profile ParseProfile(const std::string &text, const std::string &path) {
  json document;
  std::string problem;
  if (!json_fields::Parse(text, &document, &problem))
    throw FileError(json_fields::Unusable(kProfileKind, path, problem));
  try {
    return Read(document, path);
  } catch (const FieldError &e) {
    throw FileError(json_fields::Unusable(kProfileKind, path, e));
  }
}

Profile ReadProfile(const std::string &path) {
  std::string text, problem;
  if (!json_fields::ReadText(path, kMaxProfileSize, kProfileKind, &text, &problem))
    throw FileError(json_fields::Unusable(kProfileKind, path, problem));
  return ParseProfile(text, path);
}

nlohmann::ordered_json IdentityJson(const BoardIdentity &board) {
  nlohmann::ordered_json out;
  out["name"] = board.name;
  if (!board.firmwareVersion.empty()) out["firmwareVersion"] = board.firmwareVersion;
  if (!board.firmwareDate.empty()) out["firmwareDate"] = board.firmwareDate;
  out["performanceCores"] = board.performanceCores;
  out["efficientCores"] = board.efficientCores;
  out["itemSet"] = board.itemSet;
  return out;
}

nlohmann::ordered_json NewProfileDocument(const BoardIdentity &board, const std::string &saved,
                                          const std::string &pluginVersion, size_t pluginItems) {
  nlohmann::ordered_json doc;
  doc["format"] = kProfileFormat;
  doc["version"] = kProfileVersion;
  doc["saved"] = saved;
  doc["board"] = IdentityJson(board);
  doc["plugin"] = {{"version", pluginVersion}, {"items", pluginItems}};
  return doc;
}

}  // namespace tools
