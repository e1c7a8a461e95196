#include "tools/profile_file.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "tools/exit_codes.h"
#include "tools/number_parser.h"

namespace tools {
namespace {

using nlohmann::json;

// One refusal: the file, where in it, and what belongs there.
class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  [[noreturn]] void Refuse(const std::string &at, const std::string &what) const {
    throw FileError("the profile " + path_ + " cannot be used: " + at + ": " + what);
  }

  static std::string Shown(const json &value) {
    constexpr size_t kShown = 40;
    std::string text = value.dump();
    return text.size() > kShown ? text.substr(0, kShown - 3) + "..." : text;
  }

  const json &Object(const json &value, const std::string &at) const {
    if (!value.is_object()) Refuse(at, "expected an object, not " + Shown(value));
    return value;
  }
  const json &List(const json &value, const std::string &at) const {
    if (!value.is_array()) Refuse(at, "expected a list, not " + Shown(value));
    return value;
  }
  std::string Text(const json &value, const std::string &at) const {
    if (!value.is_string()) Refuse(at, "expected a text, not " + Shown(value));
    return value.get<std::string>();
  }
  uint32_t Whole(const json &value, const std::string &at, uint64_t max = UINT32_MAX) const {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > max)
      Refuse(at, "expected a whole number from 0 to " + std::to_string(max) + ", not " +
                     Shown(value));
    return static_cast<uint32_t>(value.get<uint64_t>());
  }
  const json &Member(const json &object, const std::string &at, const char *name,
                     const char *expected) const {
    if (!object.contains(name)) Refuse(Join(at, name), std::string("missing; expected ") + expected);
    return object.at(name);
  }
  // Every key of the object is one of `known`: a misspelt key would otherwise be ignored.
  void Known(const json &object, const std::string &at,
             std::initializer_list<const char *> known) const {
    for (const auto &[key, value] : object.items()) {
      bool found = false;
      for (const char *k : known) found = found || key == k;
      if (!found) {
        std::string list;
        for (const char *k : known) list += std::string(list.empty() ? "" : ", ") + "\"" + k + "\"";
        Refuse(Join(at, key), "not a key of this format; expected one of " + list);
      }
    }
  }
  static std::string Join(const std::string &at, const std::string &key) {
    return at.empty() ? key : at + "." + key;
  }

  uint32_t ItemId(const json &value, const std::string &at) const {
    const std::string text = Text(value, at);
    auto id = ParseItemId(text);
    if (!id) Refuse(at, "expected an item id (up to eight hexadecimal digits), not " + Shown(value));
    return *id;
  }
  ProfileValue Value(const json &value, const std::string &at) const {
    ProfileValue v;
    v.at = at;
    if (value.is_string() && !value.get<std::string>().empty())
      v.text = value.get<std::string>();
    else if (value.is_number_unsigned() && value.get<uint64_t>() <= UINT32_MAX)
      v.number = static_cast<uint32_t>(value.get<uint64_t>());
    else
      Refuse(at, "expected a whole number from 0 to 4294967295 or the value in the item's terms "
                 "(\"Enabled\", \"-75mV\"), not " + Shown(value));
    return v;
  }

  Profile Read(const json &document) const {
    Profile profile;
    profile.path = path_;
    Object(document, "the document");
    Known(document, "", {"format", "version", "saved", "board", "plugin", "items", "notSaved"});
    const json &format = Member(document, "", "format", "\"brellis-settings-profile\"");
    if (format != kProfileFormat)
      Refuse("format", std::string("expected \"") + kProfileFormat + "\", not " + Shown(format));
    const json &version = Member(document, "", "version", "1");
    if (version != kProfileVersion)
      Refuse("version", "expected " + std::to_string(kProfileVersion) + " (this tool's format), not " +
                            Shown(version));
    if (document.contains("saved")) Text(document["saved"], "saved");
    profile.board = Board(Member(document, "", "board", "the board the profile was saved on"));
    if (document.contains("plugin")) {
      const json &plugin = Object(document["plugin"], "plugin");
      Known(plugin, "plugin", {"version", "items"});
      if (plugin.contains("version")) Text(plugin["version"], "plugin.version");
      if (plugin.contains("items")) Whole(plugin["items"], "plugin.items");
    }
    const json &items = List(Member(document, "", "items", "a list of items"), "items");
    std::set<uint32_t> seen;
    for (size_t i = 0; i < items.size(); ++i) {
      ProfileItem item = Item(items[i], "items[" + std::to_string(i) + "]");
      if (!seen.insert(item.id).second)
        Refuse(item.at + ".id", "item " + Shown(items[i]["id"]) +
                                    " is given twice; give each item once");
      profile.items.push_back(std::move(item));
    }
    if (document.contains("notSaved")) {
      const json &list = List(document["notSaved"], "notSaved");
      for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = "notSaved[" + std::to_string(i) + "]";
        const json &entry = Object(list[i], at);
        Known(entry, at, {"id", "name", "reason", "result", "resultName", "data"});
      }
    }
    return profile;
  }

  BoardIdentity Board(const json &value) const {
    BoardIdentity b;
    Object(value, "board");
    Known(value, "board", {"name", "firmwareVersion", "firmwareDate", "performanceCores",
                           "efficientCores", "itemSet"});
    b.name = Text(Member(value, "board", "name", "the board's name"), "board.name");
    if (value.contains("firmwareVersion"))
      b.firmwareVersion = Text(value["firmwareVersion"], "board.firmwareVersion");
    if (value.contains("firmwareDate"))
      b.firmwareDate = Text(value["firmwareDate"], "board.firmwareDate");
    b.performanceCores = Whole(
        Member(value, "board", "performanceCores", "a whole number"), "board.performanceCores", 255);
    b.efficientCores = Whole(Member(value, "board", "efficientCores", "a whole number"),
                             "board.efficientCores", 255);
    b.itemSet = Text(Member(value, "board", "itemSet", "the fingerprint of the registered items"),
                     "board.itemSet");
    return b;
  }

  ProfileItem Item(const json &value, const std::string &at) const {
    ProfileItem item;
    item.at = at;
    Object(value, at);
    Known(value, at, {"id", "name", "value", "meaning", "result", "resultName", "subItems", "cores"});
    item.id = ItemId(Member(value, at, "id", "the item id, \"0x10080003\""), at + ".id");
    if (value.contains("name")) item.name = Text(value["name"], at + ".name");
    if (value.contains("meaning")) Text(value["meaning"], at + ".meaning");
    if (value.contains("result")) Text(value["result"], at + ".result");
    if (value.contains("resultName")) Text(value["resultName"], at + ".resultName");
    const int kinds = value.contains("value") + value.contains("subItems") + value.contains("cores");
    if (kinds != 1)
      Refuse(at, "expected exactly one of \"value\", \"subItems\" (a sub-item list) and \"cores\" "
                 "(a ratio per core)");
    if (value.contains("value")) item.value = Value(value["value"], at + ".value");
    auto pairs = [&](const char *key, const char *idKey, uint64_t max, auto &out) {
      const std::string listAt = at + "." + key;
      const json &list = List(value[key], listAt);
      for (size_t i = 0; i < list.size(); ++i) {
        const std::string entryAt = listAt + "[" + std::to_string(i) + "]";
        const json &entry = Object(list[i], entryAt);
        Known(entry, entryAt, {idKey, "name", "value", "meaning", "result", "resultName"});
        const uint32_t n = Whole(Member(entry, entryAt, idKey, "a whole number"),
                                 entryAt + "." + idKey, max);
        for (const auto &[other, v] : out)
          if (other == n)
            Refuse(entryAt + "." + idKey,
                   std::string(idKey) + " " + std::to_string(n) + " is given twice; give each once");
        for (const char *text : {"name", "meaning", "result", "resultName"})
          if (entry.contains(text)) Text(entry[text], entryAt + "." + text);
        out.emplace_back(n, Value(Member(entry, entryAt, "value", "a value"), entryAt + ".value"));
      }
    };
    if (value.contains("subItems")) pairs("subItems", "subId", UINT32_MAX - 1, item.subItems);
    if (value.contains("cores")) pairs("cores", "core", 7, item.cores);
    return item;
  }

 private:
  std::string path_;
};

// Where the parser stopped, as line and column, without the library's prefix.
std::string ParseFailure(const std::string &text, const json::parse_error &e) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string why = e.what();
  if (size_t at = why.find("syntax error"); at != std::string::npos) why = why.substr(at);
  if (size_t at = why.find("; last read"); at != std::string::npos) why.resize(at);
  return "not JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + " (" +
         why + ")";
}

}  // namespace

Profile ParseProfile(const std::string &text, const std::string &path) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error &e) {
    throw FileError("the profile " + path + " cannot be used: " + ParseFailure(text, e));
  }
  return Reader(path).Read(document);
}

Profile ReadProfile(const std::string &path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw FileError("the profile " + path + " cannot be used: it is a directory");
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw FileError("cannot read the profile " + path + ": " + ec.message());
  if (size > kMaxProfileSize)
    throw FileError("the profile " + path + " cannot be used: it is " + std::to_string(size) +
                    " bytes, more than the 16 MiB a profile may have");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot open the profile " + path);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));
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

}  // namespace tools
