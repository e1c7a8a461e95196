/*
 * Turns profile text into a checked Profile and builds the head of the JSON document that a save
 * writes. ReadProfile picks a way to get the text, by stream or by regular file, and hands it to
 * ParseProfile, which parses it, looks for repeated keys and then walks the document through Read.
 * Read goes down through Board, Item and Pairs, each refusing unknown keys and wrong types by
 * throwing a FieldError with the JSON path. ParseProfile turns that into a FileError that also
 * names the file. IdentityJson and NewProfileDocument write the same keys that Board and Read
 * accept, so a key added on one side has to be added on the other.
 */
#include "tools/brellis-host/profiles/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "json_fields/json_fields.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/brellis-host/profiles/json_duplicate_keys.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/number_parser.h"

namespace tools {
namespace {

using nlohmann::json;
using json_fields::Field;
using json_fields::FieldError;

constexpr const char *kProfileKind = "profile";

// Relies on Expected to throw: the id is dereferenced right after it, so a version that returned
// would read an empty optional.
uint32_t ItemId(const Field &field) {
  auto id = ParseItemId(field.String());
  if (!id) field.Expected("an item id (up to eight hexadecimal digits, \"0x10080003\")");
  return *id;
}

// Fills exactly one of number and text, and keeps the path so that a later check can still point
// at the entry. An empty string, a negative number, a fraction and 4294967296 are all refused
// here; a text such as "-75mV" passes unread, because its meaning depends on the item.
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

// The value with the meaning its entry gives it.
ProfileValue ValueOf(const Field &entry) {
  ProfileValue v = Value(entry.Member("value", "a value"));
  if (auto meaning = entry.Optional("meaning")) {
    v.meaning = meaning->String();
    v.meaningAt = meaning->path();
  }
  return v;
}

// Type check for fields the reader has no use for: a missing one is fine, one that is not a string
// is refused, and the text itself is dropped.
void Texts(const Field &object, std::initializer_list<const char *> names) {
  for (const char *name : names)
    if (auto f = object.Optional(name)) f->String();
}

BoardIdentity Board(const Field &board) {
  board.OnlyKnown(
      {"name", "firmwareVersion", "firmwareDate", "performanceCores", "efficientCores", "itemSet",
       "itemRanges"});
  BoardIdentity b;
  // Empty when the profile was saved without the flash library, which names the board.
  b.name = board.Member("name", "the board's name (\"\" when it was not known)").String();
  if (auto f = board.Optional("firmwareVersion")) b.firmwareVersion = f->String();
  if (auto f = board.Optional("firmwareDate")) b.firmwareDate = f->String();
  // The limit of 255 is applied before the cast, so narrowing to 32 bits cannot lose anything.
  b.performanceCores =
      static_cast<uint32_t>(board.Member("performanceCores", "a whole number").Number(255));
  b.efficientCores =
      static_cast<uint32_t>(board.Member("efficientCores", "a whole number").Number(255));
  b.itemSet = board.Member("itemSet", "the fingerprint of the registered items").String();
  if (auto f = board.Optional("itemRanges")) b.itemRanges = f->String();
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
    // Compares with the entries taken so far, so the refusal lands on the second of two equal
    // numbers: cores 0, 3, 3 fail at the third entry.
    for (const auto &[other, v] : out)
      if (other == n)
        number.Refuse(std::string(key) + " " + std::to_string(n) +
                      " is given twice; give each once");
    Texts(entry, {"name", "meaning", "result", "resultName"});
    // A sub-item's name says which one it is: one that disagrees with its number is an edit
    // of one of the two, and the reader cannot tell which was meant.
    if (std::string(key) == "subId")
      if (auto name = entry.Optional("name"); name && name->String() != SubItemName(n))
        name->Refuse("\"" + name->String() + "\" is not the name of sub-item " +
                     std::to_string(n) + " (\"" + SubItemName(n) +
                     "\"); edit subId or name so that they agree");
    // Appended in file order, and only after the duplicate and name checks, so out never holds a
    // refused entry.
    out.emplace_back(n, ValueOf(entry));
  }
}

ProfileItem Item(const Field &entry) {
  entry.OnlyKnown(
      {"id", "name", "comment", "value", "meaning", "result", "resultName", "subItems", "cores"});
  ProfileItem item;
  item.at = entry.path();
  item.id = ItemId(entry.Member("id", "the item id, \"0x10080003\""));
  if (auto f = entry.Optional("name")) item.name = f->String();
  if (auto f = entry.Optional("comment")) item.comment = f->String();
  Texts(entry, {"meaning", "result", "resultName"});
  // Has yields a bool, so the sum counts the kinds present: "value" with "cores" gives 2 and an
  // entry with none gives 0, both refused. The choice of kind below depends on this, since it
  // would otherwise hide a second one.
  const int kinds = entry.Has("value") + entry.Has("subItems") + entry.Has("cores");
  if (kinds != 1)
    entry.Refuse(
        "expected exactly one of \"value\", \"subItems\" (a sub-item list) and "
        "\"cores\" (a ratio per core)");
  item.kind = entry.Has("value") ? "value" : entry.Has("subItems") ? "subItems" : "cores";
  if (entry.Has("value")) item.value = ValueOf(entry);
  // The largest 32-bit number is left out of the sub-item range, so 4294967294 is the highest
  // subId taken.
  if (auto f = entry.Optional("subItems")) Pairs(*f, "subId", UINT32_MAX - 1, item.subItems);
  // Core indexes run from 0 to 7, whatever core counts the board block gives.
  if (auto f = entry.Optional("cores")) Pairs(*f, "core", 7, item.cores);
  return item;
}

Profile Read(const json &document, const std::string &path) {
  Profile profile;
  profile.path = path;
  const Field top(document, "");
  // The format and version are looked at after this check, so a document with an unfamiliar
  // top-level key is refused for that key first.
  top.OnlyKnown({"format", "version", "comment", "saved", "board", "plugin", "items", "notSaved"});
  const Field format = top.Member("format", std::string("\"") + kProfileFormat + "\"");
  if (format.value() != kProfileFormat) format.Expected(std::string("\"") + kProfileFormat + "\"");
  const Field version = top.Member("version", std::to_string(kProfileVersion));
  if (version.value() != kProfileVersion)
    version.Expected(std::to_string(kProfileVersion) + " (this tool's format)");
  Texts(top, {"saved"});
  if (auto f = top.Optional("comment")) profile.comment = f->String();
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
    // The id is compared as a number, so two spellings of one id still count as a repeat. The
    // message shows the id as the file wrote it, and the path is put together by hand, as in
    // "items[3].id".
    if (!seen.insert(item.id).second)
      throw FieldError(item.at + ".id", "item " + json_fields::Shown(items.value()[i]["id"]) +
                                            " is given twice; give each item once");
    profile.items.push_back(std::move(item));
  }
  // Entries that were not saved are checked for unknown keys and then left out of the Profile.
  if (auto notSaved = top.Optional("notSaved"))
    for (size_t i = 0; i < notSaved->Size(); ++i)
      notSaved->At(i).OnlyKnown({"id", "name", "reason", "result", "resultName", "data"});
  return profile;
}

// "-", a pipe (`<(git show HEAD:p.json)`, /dev/stdin) or a device: read as it comes, to the
// size limit, since it has no size to check first.
bool IsStream(const std::string &path) {
  struct stat s {};
  // A path that stat cannot reach, or a directory, answers false and goes to ReadText, which then
  // has to report the problem.
  return path == "-" || (::stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode));
}

bool ReadStream(const std::string &path, std::string *text, std::string *problem) {
  const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  ssize_t n = 0;
  // The size is tested before each read, so the text can pass the limit by at most one buffer and
  // an endless stream still stops. A text of exactly 16 MiB gets one more read, which tells the
  // end of the input from a file that is too large.
  while (text->size() <= kMaxProfileSize && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  // Saved before close, which may change errno and so spoil the message below.
  const int error = errno;
  if (fd != STDIN_FILENO) ::close(fd);
  if (n < 0) {
    *problem = std::string("cannot be read: ") + std::strerror(error);
    return false;
  }
  if (text->size() > kMaxProfileSize) {
    *problem = "it is more than the " + std::to_string(kMaxProfileSize >> 20) + " MiB a " +
               kProfileKind + " may have";
    return false;
  }
  return true;
}

}  // namespace

// The path serves for messages alone; nothing is opened here.
Profile ParseProfile(const std::string &text, const std::string &path) {
  json document;
  std::string problem;
  if (!json_fields::Parse(text, &document, &problem))
    throw FileError(json_fields::Unusable(kProfileKind, path, problem));
  try {
    // A parsed JSON object holds one value per key, so a repeat no longer shows in the document
    // and has to be looked for in the text. This runs before Read so that no value is taken from
    // an object with two candidates.
    if (const auto twice = FirstDuplicateKey(text))
      throw FieldError(*twice, "given twice in one object; give each key once");
    return Read(document, path);
  } catch (const FieldError &e) {
    throw FileError(json_fields::Unusable(kProfileKind, path, e));
  }
}

Profile ReadProfile(const std::string &path) {
  std::string text, problem;
  const bool stream = IsStream(path);
  if (!(stream ? ReadStream(path, &text, &problem)
               : json_fields::ReadText(path, kMaxProfileSize, kProfileKind, &text, &problem)))
    throw FileError(json_fields::Unusable(kProfileKind, path, problem));
  return ParseProfile(text, path);
}

// Empty optional texts are left out, and Board reads a missing one back as empty, so the identity
// survives a round trip. The name is written even when empty because Board requires it.
nlohmann::ordered_json IdentityJson(const BoardIdentity &board) {
  nlohmann::ordered_json out;
  out["name"] = board.name;
  if (!board.firmwareVersion.empty()) out["firmwareVersion"] = board.firmwareVersion;
  if (!board.firmwareDate.empty()) out["firmwareDate"] = board.firmwareDate;
  out["performanceCores"] = board.performanceCores;
  out["efficientCores"] = board.efficientCores;
  out["itemSet"] = board.itemSet;
  if (!board.itemRanges.empty()) out["itemRanges"] = board.itemRanges;
  return out;
}

// ordered_json keeps the keys in the order they are set, which fixes the layout of the saved file.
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
