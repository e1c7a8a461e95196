#include "tools/board_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "sim/buses/bus_models.h"
#include "sim/buses/smbus_host.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/cpu/processor.h"
#include "sim/firmware/variable_store.h"
#include "tools/atomic_file.h"
#include "tools/command_line.h"
#include "tools/exit_codes.h"
#include "tools/json_output.h"
#include "tools/number_parser.h"

namespace tools {
namespace {

constexpr const char *kFormat = "board-state";
constexpr int kFormatVersion = 1;
// Far above what the device models keep (well under a megabyte); a larger file is not one
// this tool wrote, and is refused before it is read.
constexpr uintmax_t kMaxFileSize = 64ull << 20;

using nlohmann::json;

// A refused field: where it is in the document ("variables[3].attributes") and what was
// expected there.
[[noreturn]] void Refuse(const std::string &path, const std::string &what) {
  throw std::runtime_error(path + ": " + what);
}

// The value as the file has it, cut short when long (a whole section, a long hex text).
std::string Shown(const json &value) {
  constexpr size_t kShown = 40;
  std::string text = value.dump();
  return text.size() > kShown ? text.substr(0, kShown - 3) + "..." : text;
}

const json &Member(const json &object, const std::string &path, const char *name,
                   const char *expected) {
  if (!object.contains(name))
    Refuse(path + "." + name, std::string("missing; expected ") + expected);
  return object.at(name);
}

std::string Count(size_t n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

const json &ObjectAt(const json &value, const std::string &path) {
  if (!value.is_object()) Refuse(path, "expected an object, not " + Shown(value));
  return value;
}

const json &ListAt(const json &value, const std::string &path) {
  if (!value.is_array()) Refuse(path, "expected a list, not " + Shown(value));
  return value;
}

const std::string &TextAt(const json &value, const std::string &path) {
  if (!value.is_string()) Refuse(path, "expected a text, not " + Shown(value));
  return value.get_ref<const std::string &>();
}

// A number is taken only when its field holds it as written: a negative, fractional or
// larger one is refused rather than cut to the field's width.
uint64_t WholeNumber(const json &value, const std::string &path, uint64_t max) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > max)
    Refuse(path,
           "expected a whole number from 0 to " + std::to_string(max) + ", not " + Shown(value));
  return value.get<uint64_t>();
}

// A device model's part of the file: what it saves, and how it takes it back.
// A model with nothing installed on the board saves nothing.
struct StateSection {
  const char *name;
  nlohmann::json (*save)(const sim::Board &board);
  void (*load)(const nlohmann::json &section, sim::Board &board);
};

std::string HexBytes(const std::vector<uint8_t> &bytes) {
  std::string text;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> BytesFromHex(const json &value, const std::string &path) {
  const std::string &text = TextAt(value, path);
  if (text.size() % 2)
    Refuse(path, "expected two hexadecimal digits per byte, not " + Count(text.size(), "digit"));
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      Refuse(path, "expected hexadecimal digits, not \"" + text.substr(i, 2) + "\" at digit " +
                       std::to_string(i + 1));
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// The registry form, {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} without braces.
sim::Guid GuidFromText(const json &value, const std::string &path) {
  auto guid = sim::ParseGuid(TextAt(value, path));
  if (!guid)
    Refuse(path,
           "expected a GUID such as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9, not " + Shown(value));
  return *guid;
}

nlohmann::json SaveVariables(const sim::Board &board) {
  const auto *store = board.Find<sim::VariableStore>();
  if (!store) return nullptr;
  nlohmann::json list = nlohmann::json::array();
  for (const auto &[key, variable] : store->All()) {
    nlohmann::json units = nlohmann::json::array();
    for (char16_t u : key.name) units.push_back(static_cast<uint16_t>(u));
    list.push_back({{"guid", sim::GuidText(key.guid)},
                    {"name", sim::Narrow(key.name)},
                    {"nameUnits", units},
                    {"attributes", variable.attributes},
                    {"data", HexBytes(variable.data)}});
  }
  return list;
}

// The file holds the whole store: a variable absent from it is absent from the board.
void LoadVariables(const nlohmann::json &section, sim::Board &board) {
  auto *store = board.Find<sim::VariableStore>();
  if (!store) return;
  const std::string path = "variables";
  ListAt(section, path);
  *store = sim::VariableStore();
  for (size_t i = 0; i < section.size(); ++i) {
    const std::string at = path + "[" + std::to_string(i) + "]";
    const json &v = ObjectAt(section[i], at);
    const json &units =
        ListAt(Member(v, at, "nameUnits", "a list of UTF-16 code units"), at + ".nameUnits");
    std::u16string name;
    for (size_t u = 0; u < units.size(); ++u)
      name += static_cast<char16_t>(
          WholeNumber(units[u], at + ".nameUnits[" + std::to_string(u) + "]", UINT16_MAX));
    const sim::Guid guid = GuidFromText(Member(v, at, "guid", "a GUID"), at + ".guid");
    std::vector<uint8_t> data =
        BytesFromHex(Member(v, at, "data", "hexadecimal bytes"), at + ".data");
    const auto attributes = static_cast<uint32_t>(
        WholeNumber(Member(v, at, "attributes", "a whole number"), at + ".attributes", UINT32_MAX));
    // The store holds one variable per GUID and name: a second entry would replace the first
    // without a word.
    if (store->Find(guid, name))
      Refuse(at, "expected each variable once, but \"" + sim::Narrow(name) + "\" {" +
                     sim::GuidText(guid) + "} is given again");
    store->Set(guid, name, std::move(data), attributes);
  }
}

// The processor's settings the plug-in changes: ratio MSRs, the overclocking mailbox's
// words and the graphics ratio limit byte.
constexpr uint32_t kProcessorMsrs[] = {
    sim::processor::kPlatformInfo,   sim::processor::kFlexRatio,
    sim::processor::kMiscEnable,     sim::processor::kTurboRatioLimit,
    sim::processor::kRingRatioLimit, sim::processor::kEfficientTurboRatioLimit,
};

nlohmann::json SaveProcessor(const sim::Board &board) {
  const auto *mailbox = board.Find<sim::OcMailboxModel>();
  if (!mailbox) return nullptr;
  nlohmann::json msrs = nlohmann::json::object();
  for (uint32_t index : kProcessorMsrs)
    if (board.cpu.HasMsr(index)) msrs[HexShort(index)] = board.cpu.Msr(index);
  nlohmann::json vfWords = nlohmann::json::array();
  for (const auto &domain : mailbox->domains) vfWords.push_back(domain.vfWord);
  nlohmann::json state = {{"msrs", msrs},
                          {"vfWords", vfWords},
                          {"fivrWord", mailbox->fivrWord},
                          {"avxWord", mailbox->avxWord}};
  if (const uint8_t *limit = board.memory.At(sim::processor::kGraphicsRatioLimit))
    state["graphicsRatioLimit"] = *limit;
  return state;
}

void LoadProcessor(const nlohmann::json &section, sim::Board &board) {
  auto *mailbox = board.Find<sim::OcMailboxModel>();
  if (!mailbox) return;
  const std::string path = "processor";
  ObjectAt(section, path);
  const json &msrs =
      ObjectAt(Member(section, path, "msrs", "an object of MSR values"), path + ".msrs");
  for (const auto &[index, value] : msrs.items()) {
    const std::string at = path + ".msrs." + json(index).dump();
    auto msr = ParseNumber(index);
    if (!msr) Refuse(at, "expected an MSR index (decimal, or hexadecimal after 0x) as the name");
    board.cpu.SetMsr(*msr, WholeNumber(value, at, UINT64_MAX));
  }
  const json &vfWords =
      ListAt(Member(section, path, "vfWords", "a list of words"), path + ".vfWords");
  // One word per domain of the overclocking mailbox; a word beyond them has no place to go.
  if (vfWords.size() > mailbox->domains.size())
    Refuse(path + ".vfWords", "expected at most " + std::to_string(mailbox->domains.size()) +
                                  " words, one per domain, not " + std::to_string(vfWords.size()));
  for (size_t i = 0; i < vfWords.size(); ++i)
    mailbox->domains[i].vfWord = static_cast<uint32_t>(
        WholeNumber(vfWords[i], path + ".vfWords[" + std::to_string(i) + "]", UINT32_MAX));
  mailbox->fivrWord = static_cast<uint32_t>(WholeNumber(
      Member(section, path, "fivrWord", "a whole number"), path + ".fivrWord", UINT32_MAX));
  mailbox->avxWord = static_cast<uint32_t>(WholeNumber(
      Member(section, path, "avxWord", "a whole number"), path + ".avxWord", UINT32_MAX));
  if (section.contains("graphicsRatioLimit")) {
    const auto limit = static_cast<uint8_t>(
        WholeNumber(section.at("graphicsRatioLimit"), path + ".graphicsRatioLimit", UINT8_MAX));
    if (board.memory.At(sim::processor::kGraphicsRatioLimit))
      board.memory.Write8(sim::processor::kGraphicsRatioLimit, limit);
  }
}

std::string RegisterBytes(const sim::SmbusRegisterFile &device) {
  std::vector<uint8_t> bytes(256);
  for (int r = 0; r < 256; ++r) bytes[r] = device.Register(static_cast<uint8_t>(r));
  return HexBytes(bytes);
}

void SetRegisterBytes(sim::SmbusRegisterFile &device, const nlohmann::json &text,
                      const std::string &path) {
  std::vector<uint8_t> bytes = BytesFromHex(text, path);
  if (bytes.size() != 256)
    Refuse(path, "expected the 256 registers of a regulator, not " + Count(bytes.size(), "byte"));
  for (int r = 0; r < 256; ++r) device.SetRegister(static_cast<uint8_t>(r), bytes[r]);
}

// The regulators keep what the plug-in wrote into their registers (voltages, load-line levels).
nlohmann::json SaveRegulators(const sim::Board &board) {
  const auto *regulators = board.Find<sim::BoardRegulators>();
  if (!regulators || !regulators->cpu || !regulators->second) return nullptr;
  return {{"cpu", RegisterBytes(*regulators->cpu)}, {"second", RegisterBytes(*regulators->second)}};
}

void LoadRegulators(const nlohmann::json &section, sim::Board &board) {
  auto *regulators = board.Find<sim::BoardRegulators>();
  if (!regulators || !regulators->cpu || !regulators->second) return;
  const std::string path = "regulators";
  ObjectAt(section, path);
  SetRegisterBytes(*regulators->cpu, Member(section, path, "cpu", "hexadecimal register bytes"),
                   path + ".cpu");
  SetRegisterBytes(*regulators->second,
                   Member(section, path, "second", "hexadecimal register bytes"), path + ".second");
}

// Device models join the file by adding a row.
constexpr StateSection kSections[] = {
    {"variables", SaveVariables, LoadVariables},
    {"processor", SaveProcessor, LoadProcessor},
    {"regulators", SaveRegulators, LoadRegulators},
};

}  // namespace

nlohmann::json BoardStateJson(const sim::Board &board, nlohmann::json previous) {
  nlohmann::json state = previous.is_object() ? std::move(previous) : nlohmann::json::object();
  state["format"] = kFormat;
  state["version"] = kFormatVersion;
  for (const StateSection &section : kSections) {
    nlohmann::json saved = section.save(board);
    if (!saved.is_null()) state["sections"][section.name] = std::move(saved);
  }
  return state;
}

void ApplyBoardState(const nlohmann::json &state, sim::Board &board) {
  if (!state.is_object()) Refuse("the document", "expected an object, not " + Shown(state));
  if (state.value("format", json()) != kFormat)
    Refuse("format", std::string("expected \"") + kFormat + "\", not " +
                         (state.contains("format") ? Shown(state["format"]) : "nothing"));
  if (state.value("version", json()) != kFormatVersion)
    Refuse("version", "expected " + std::to_string(kFormatVersion) + ", not " +
                          (state.contains("version") ? Shown(state["version"]) : "nothing"));
  const nlohmann::json sections = state.value("sections", nlohmann::json::object());
  // The sections are written back beside what this build adds: they must stay an object.
  ObjectAt(sections, "sections");
  for (const StateSection &section : kSections)
    if (sections.contains(section.name)) section.load(sections.at(section.name), board);
}

namespace {

// The file's text, refused unread when it is larger than any board state.
std::string ReadStateText(const std::string &path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw FileError("cannot read the board state " + path + ": " + ec.message());
  if (size > kMaxFileSize)
    throw FileError("the board state " + path + " cannot be used: it is " + std::to_string(size) +
                    " bytes, more than the " + std::to_string(kMaxFileSize >> 20) +
                    " MiB a board state may have");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot open the board state " + path);
  std::string text(static_cast<size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Where the parser stopped, as line and column, and what it wanted there, without the
// library's own prefix or the text it had read last (which can be a whole line of hex).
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

void LoadBoardState(const std::string &path, sim::Board &board) {
  // Written back at the end of the run: a place that cannot take it is refused now.
  RequireWritableFile(path, "the board state");
  if (!std::filesystem::exists(path)) return;
  const std::string text = ReadStateText(path);
  json state;
  try {
    state = json::parse(text);
  } catch (const json::parse_error &e) {
    throw FileError("the board state " + path + " cannot be used: " + ParseFailure(text, e));
  }
  try {
    ApplyBoardState(state, board);
  } catch (const std::exception &e) {
    throw FileError("the board state " + path + " cannot be used: " + e.what());
  }
}

void SaveBoardState(const std::string &path, const sim::Board &board) {
  nlohmann::json previous;
  if (std::filesystem::exists(path)) {
    previous = nlohmann::json::parse(ReadStateText(path), nullptr, false);
    if (previous.is_discarded()) previous = nullptr;
  }
  WriteFileAtomically(path, BoardStateJson(board, std::move(previous)).dump(2) + "\n",
                      "the board state");
}

}  // namespace tools
