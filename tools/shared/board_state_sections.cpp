// The board state's document: one section per device model, what each saves and how each
// is read back, field by field.
#include <cstdio>

#include "json_fields/json_fields.h"
#include "sim/buses/bus_models.h"
#include "sim/buses/smbus_host.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/cpu/processor.h"
#include "sim/firmware/variable_store.h"
#include "tools/shared/board_state.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

constexpr const char *kFormat = "board-state";
constexpr int kFormatVersion = 1;

using nlohmann::json;

using json_fields::Field;

std::string Count(size_t n, const char *what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// A device model's part of the file: what it saves, and how it takes it back.
// A model with nothing installed on the board saves nothing.
struct StateSection {
  const char *name;
  nlohmann::json (*save)(const sim::Board &board);
  void (*load)(const Field &section, sim::Board &board);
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

// The registry form, {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} without braces.
sim::Guid GuidFrom(const Field &field) {
  auto guid = field.value().is_string() ? sim::ParseGuid(field.String()) : std::nullopt;
  if (!guid) field.Expected("a GUID such as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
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
void LoadVariables(const Field &section, sim::Board &board) {
  auto *store = board.Find<sim::VariableStore>();
  if (!store) return;
  sim::VariableStore loaded;
  for (size_t i = 0; i < section.Size(); ++i) {
    const Field v = section.At(i).Object();
    const Field units = v.Member("nameUnits", "a list of UTF-16 code units");
    std::u16string name;
    for (size_t u = 0; u < units.Size(); ++u)
      name += static_cast<char16_t>(units.At(u).Number(UINT16_MAX));
    const sim::Guid guid = GuidFrom(v.Member("guid", "a GUID"));
    std::vector<uint8_t> data = v.Member("data", "hexadecimal bytes").HexBytes();
    const auto attributes =
        static_cast<uint32_t>(v.Member("attributes", "a whole number").Number(UINT32_MAX));
    // The store holds one variable per GUID and name: a second entry would replace the first
    // without a word.
    if (loaded.Find(guid, name))
      v.Refuse("expected each variable once, but \"" + sim::Narrow(name) + "\" {" +
               sim::GuidText(guid) + "} is given again");
    loaded.Set(guid, name, std::move(data), attributes);
  }
  *store = std::move(loaded);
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

std::string MsrList() {
  std::string names;
  for (uint32_t index : kProcessorMsrs) names += (names.empty() ? "" : ", ") + HexShort(index);
  return names;
}

void LoadProcessor(const Field &section, sim::Board &board) {
  auto *mailbox = board.Find<sim::OcMailboxModel>();
  if (!mailbox) return;
  section.Object();
  const Field msrs = section.Member("msrs", "an object of MSR values").Object();
  for (const auto &[index, value] : msrs.Members()) {
    const auto msr = static_cast<uint32_t>(
        json_fields::NumberName(index, msrs.path(), UINT32_MAX, "an MSR index"));
    // Only the registers saved are kept: any other would be dropped at the end of the run
    // without a word.
    bool kept = false;
    for (uint32_t known : kProcessorMsrs) kept = kept || (known == msr && board.cpu.HasMsr(msr));
    if (!kept) value.Refuse("expected one of the MSRs the board keeps (" + MsrList() + ")");
    board.cpu.SetMsr(msr, value.Number(UINT64_MAX));
  }
  const Field vfWords = section.Member("vfWords", "a list of words");
  // One word per domain of the overclocking mailbox; a word beyond them has no place to go.
  if (vfWords.Size() > mailbox->domains.size())
    vfWords.Refuse("expected at most " + std::to_string(mailbox->domains.size()) +
                   " words, one per domain, not " + std::to_string(vfWords.Size()));
  for (size_t i = 0; i < vfWords.Size(); ++i)
    mailbox->domains[i].vfWord = static_cast<uint32_t>(vfWords.At(i).Number(UINT32_MAX));
  mailbox->fivrWord =
      static_cast<uint32_t>(section.Member("fivrWord", "a whole number").Number(UINT32_MAX));
  mailbox->avxWord =
      static_cast<uint32_t>(section.Member("avxWord", "a whole number").Number(UINT32_MAX));
  if (auto field = section.Optional("graphicsRatioLimit")) {
    const auto limit = static_cast<uint8_t>(field->Number(UINT8_MAX));
    if (board.memory.At(sim::processor::kGraphicsRatioLimit))
      board.memory.Write8(sim::processor::kGraphicsRatioLimit, limit);
  }
}

std::string RegisterBytes(const sim::SmbusRegisterFile &device) {
  std::vector<uint8_t> bytes(256);
  for (int r = 0; r < 256; ++r) bytes[r] = device.Register(static_cast<uint8_t>(r));
  return HexBytes(bytes);
}

void SetRegisterBytes(sim::SmbusRegisterFile &device, const Field &field) {
  std::vector<uint8_t> bytes = field.HexBytes();
  if (bytes.size() != 256)
    field.Refuse("expected the 256 registers of a regulator, not " + Count(bytes.size(), "byte"));
  for (int r = 0; r < 256; ++r) device.SetRegister(static_cast<uint8_t>(r), bytes[r]);
}

// The regulators keep what the plug-in wrote into their registers (voltages, load-line levels).
nlohmann::json SaveRegulators(const sim::Board &board) {
  const auto *regulators = board.Find<sim::BoardRegulators>();
  if (!regulators || !regulators->cpu || !regulators->second) return nullptr;
  return {{"cpu", RegisterBytes(*regulators->cpu)}, {"second", RegisterBytes(*regulators->second)}};
}

void LoadRegulators(const Field &section, sim::Board &board) {
  auto *regulators = board.Find<sim::BoardRegulators>();
  if (!regulators || !regulators->cpu || !regulators->second) return;
  SetRegisterBytes(*regulators->cpu, section.Member("cpu", "hexadecimal register bytes"));
  SetRegisterBytes(*regulators->second, section.Member("second", "hexadecimal register bytes"));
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

nlohmann::json SimulatedBoardState() { return BoardStateJson(sim::board()); }

void ApplyBoardState(const nlohmann::json &state, sim::Board &board) {
  const Field document(state, "");
  document.Object();
  auto required = [&](const char *name, const json &expected) {
    auto field = document.Optional(name);
    if (!field) throw json_fields::FieldError(name, "missing; expected " + expected.dump());
    if (field->value() != expected) field->Expected(expected.dump());
  };
  required("format", kFormat);
  required("version", kFormatVersion);
  // The sections are written back beside what this build adds: they must stay an object.
  const json empty = json::object();
  auto given = document.Optional("sections");
  const Field sections = given ? given->Object() : Field(empty, "sections");
  // Each section's fields are named from the section ("variables[3].data").
  for (const StateSection &section : kSections)
    if (sections.Has(section.name))
      section.load(Field(sections.value().at(section.name), section.name), board);
}

}  // namespace tools
