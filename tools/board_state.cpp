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
#include "tools/command_line.h"
#include "tools/exit_codes.h"
#include "tools/json_output.h"
#include "tools/number_parser.h"

namespace tools {
namespace {

constexpr const char *kFormat = "board-state";
constexpr int kFormatVersion = 1;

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

std::vector<uint8_t> BytesFromHex(const std::string &text) {
  if (text.size() % 2) throw std::runtime_error("odd number of hexadecimal digits");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("not hexadecimal: " + text.substr(i, 2));
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// The registry form, {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} without braces.
sim::Guid GuidFromText(const std::string &text) {
  auto guid = sim::ParseGuid(text);
  if (!guid) throw std::runtime_error("not a GUID: " + text);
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
  *store = sim::VariableStore();
  for (const auto &v : section) {
    std::u16string name;
    for (const auto &u : v.at("nameUnits")) name += static_cast<char16_t>(u.get<uint16_t>());
    store->Set(GuidFromText(v.at("guid").get<std::string>()), name,
               BytesFromHex(v.at("data").get<std::string>()), v.at("attributes").get<uint32_t>());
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
  for (const auto &[index, value] : section.at("msrs").items()) {
    auto msr = ParseNumber(index);
    if (!msr) throw std::runtime_error("not an MSR index: " + index);
    board.cpu.SetMsr(*msr, value.get<uint64_t>());
  }
  const auto &vfWords = section.at("vfWords");
  for (size_t i = 0; i < vfWords.size() && i < mailbox->domains.size(); ++i)
    mailbox->domains[i].vfWord = vfWords[i].get<uint32_t>();
  mailbox->fivrWord = section.at("fivrWord").get<uint32_t>();
  mailbox->avxWord = section.at("avxWord").get<uint32_t>();
  if (section.contains("graphicsRatioLimit") &&
      board.memory.At(sim::processor::kGraphicsRatioLimit))
    board.memory.Write8(sim::processor::kGraphicsRatioLimit,
                        section.at("graphicsRatioLimit").get<uint8_t>());
}

std::string RegisterBytes(const sim::SmbusRegisterFile &device) {
  std::vector<uint8_t> bytes(256);
  for (int r = 0; r < 256; ++r) bytes[r] = device.Register(static_cast<uint8_t>(r));
  return HexBytes(bytes);
}

void SetRegisterBytes(sim::SmbusRegisterFile &device, const nlohmann::json &text) {
  std::vector<uint8_t> bytes = BytesFromHex(text.get<std::string>());
  if (bytes.size() != 256) throw std::runtime_error("a regulator has 256 registers");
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
  SetRegisterBytes(*regulators->cpu, section.at("cpu"));
  SetRegisterBytes(*regulators->second, section.at("second"));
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
  if (!state.is_object() || state.value("format", "") != kFormat)
    throw std::runtime_error("not a board state document");
  if (state.value("version", 0) != kFormatVersion)
    throw std::runtime_error("board state version " +
                             state.value("version", nlohmann::json()).dump() + " is not " +
                             std::to_string(kFormatVersion));
  const nlohmann::json sections = state.value("sections", nlohmann::json::object());
  // The sections are written back beside what this build adds: they must stay an object.
  if (!sections.is_object()) throw std::runtime_error("\"sections\" is not an object");
  for (const StateSection &section : kSections)
    if (sections.contains(section.name)) section.load(sections.at(section.name), board);
}

void LoadBoardState(const std::string &path, sim::Board &board) {
  // Written back at the end of the run: a place that cannot take it is refused now.
  RequireWritableFile(path, "the board state");
  if (!std::filesystem::exists(path)) return;
  std::ifstream in(path);
  if (!in) throw FileError("cannot open the board state " + path);
  try {
    ApplyBoardState(nlohmann::json::parse(in), board);
  } catch (const std::exception &e) {
    throw FileError("the board state " + path + " cannot be used: " + e.what());
  }
}

void SaveBoardState(const std::string &path, const sim::Board &board) {
  nlohmann::json previous;
  if (std::filesystem::exists(path)) {
    std::ifstream in(path);
    previous = nlohmann::json::parse(in, nullptr, false);
    if (previous.is_discarded()) previous = nullptr;
  }
  // Written beside the old file and renamed over it, so that a failed run never
  // leaves half a state behind.
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << BoardStateJson(board, std::move(previous)).dump(2) << "\n";
    if (!out) throw FileError("cannot write the board state " + temporary);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) throw FileError("cannot replace the board state " + path + ": " + ec.message());
}

}  // namespace tools
