#include "sim/board_profile.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "sim/board.h"
#include "sim/buses/bus_models.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/cpu/processor.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/guid.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"

namespace sim {
namespace {

using nlohmann::json;
using Change = std::function<void(Board &)>;

constexpr const char *kFormat = "board-profile";
constexpr const char16_t *kApData = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
constexpr uint32_t kPerformanceCoresOffset = 0;
constexpr uint32_t kEfficientCoresOffset = 1;
constexpr uint8_t kMaxCores = 8;  // the ratio items address eight core entries
constexpr uint64_t kRatioLimitsProgrammable = 1ull << 28;
constexpr uint32_t kRatioOverclocking = 0x100;  // capability bit 8
constexpr uint8_t kRingDomain = 2;
constexpr uint32_t kGgcVgaDisabled = 0x2;  // IVD
constexpr uint16_t kGgc = 0x50;
constexpr uint32_t kFlashBlock = 0x1000;

[[noreturn]] void Fail(const std::string &what) {
  throw BoardProfileError("board profile: " + what);
}

// Reads the document into a list of changes, so that nothing is changed before all of it
// has been checked. Unknown members are collected over the whole document and refused
// together, each by its path.
class ProfileReader {
 public:
  explicit ProfileReader(const Board &board) : board_(board) {}

  std::vector<Change> Read(const json &profile) {
    const json &top = Object(profile, "the document");
    Known(top, "",
          {"format", "version", "description", "sensors", "processor", "graphics", "regulator",
           "variables", "firmware"});
    if (top.contains("format") && top["format"] != kFormat)
      Fail("\"format\" is " + top["format"].dump() + ", not \"" + kFormat + "\"");
    if (top.contains("version") && top["version"] != kBoardProfileVersion)
      Fail("version " + top["version"].dump() + " is not " + std::to_string(kBoardProfileVersion));
    if (top.contains("description") && !top["description"].is_string())
      Fail("\"description\" is not a text");
    if (top.contains("sensors")) Sensors(top["sensors"]);
    if (top.contains("processor")) Processor(top["processor"]);
    if (top.contains("graphics")) Graphics(top["graphics"]);
    if (top.contains("regulator")) Regulator(top["regulator"]);
    if (top.contains("variables")) Variables(top["variables"]);
    if (top.contains("firmware")) Firmware(top["firmware"]);
    if (!unknown_.empty()) {
      std::string names;
      for (const auto &name : unknown_) names += (names.empty() ? "\"" : ", \"") + name + "\"";
      Fail((unknown_.size() == 1 ? "unknown field " : "unknown fields ") + names);
    }
    return std::move(changes_);
  }

 private:
  static const json &Object(const json &value, const std::string &path) {
    if (!value.is_object()) Fail(path + " is not an object");
    return value;
  }

  void Known(const json &object, const std::string &path,
             std::initializer_list<const char *> names) {
    for (const auto &[key, value] : object.items()) {
      bool known = false;
      for (const char *name : names) known = known || key == name;
      if (!known) unknown_.push_back(path + key);
    }
  }

  // A number as JSON has it, or a text in decimal or with 0x in hexadecimal.
  static uint64_t Number(const json &value, const std::string &path, uint64_t max) {
    uint64_t n = 0;
    if (value.is_number_unsigned()) {
      n = value.get<uint64_t>();
    } else if (value.is_string()) {
      const std::string text = value.get<std::string>();
      const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      const size_t first = hex ? 2 : 0;
      if (text.size() == first) Fail(path + ": \"" + text + "\" is not a number");
      for (size_t i = first; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'          ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
        const uint64_t base = hex ? 16 : 10;
        if (digit < 0 || n > (UINT64_MAX - digit) / base)
          Fail(path + ": \"" + text + "\" is not a number");
        n = n * base + digit;
      }
    } else {
      Fail(path + ": " + value.dump() + " is not a number");
    }
    if (n > max) Fail(path + ": " + std::to_string(n) + " is beyond " + std::to_string(max));
    return n;
  }

  static bool Flag(const json &value, const std::string &path) {
    if (!value.is_boolean()) Fail(path + ": " + value.dump() + " is not true or false");
    return value.get<bool>();
  }

  template <class Model>
  void Require(const char *what) const {
    if (!board_.Find<Model>()) Fail("the board has no " + std::string(what));
  }

  void Sensors(const json &value) {
    const json &sensors = Object(value, "\"sensors\"");
    Known(sensors, "sensors.", {"temperatures", "fans", "window"});
    Require<HardwareMonitor>("hardware monitor");
    struct Named {
      const char *name;
      uint8_t offset;
    };
    if (sensors.contains("temperatures")) {
      static constexpr Named kTemperatures[] = {
          {"cpu", HardwareMonitor::kCpuTemperature},
          {"cpuPackage", HardwareMonitor::kCpuPackageTemperature},
          {"motherboard", HardwareMonitor::kMotherboardTemperature},
      };
      const json &temperatures = Object(sensors["temperatures"], "\"sensors.temperatures\"");
      Known(temperatures, "sensors.temperatures.", {"cpu", "cpuPackage", "motherboard"});
      for (const Named &t : kTemperatures) {
        if (!temperatures.contains(t.name)) continue;
        const json &celsius = temperatures[t.name];
        const std::string path = std::string("sensors.temperatures.") + t.name;
        // The sensor holds whole degrees as a signed byte.
        if (!celsius.is_number_integer() || celsius.get<int64_t>() < -128 ||
            celsius.get<int64_t>() > 127)
          Fail(path + ": " + celsius.dump() + " is not a whole number of degrees, -128..127");
        const auto degrees = static_cast<int8_t>(celsius.get<int64_t>());
        const uint8_t offset = t.offset;
        changes_.push_back([offset, degrees](Board &b) {
          b.Get<HardwareMonitor>().SetTemperature(offset, degrees);
        });
      }
    }
    if (sensors.contains("fans")) {
      static constexpr Named kFans[] = {
          {"cpu", HardwareMonitor::kCpuFanHigh},
          {"chassis", HardwareMonitor::kChassisFanHigh},
      };
      const json &fans = Object(sensors["fans"], "\"sensors.fans\"");
      Known(fans, "sensors.fans.", {"cpu", "chassis"});
      for (const Named &f : kFans) {
        if (!fans.contains(f.name)) continue;
        const auto rpm = static_cast<uint16_t>(
            Number(fans[f.name], std::string("sensors.fans.") + f.name, UINT16_MAX));
        const uint8_t offset = f.offset;
        changes_.push_back(
            [offset, rpm](Board &b) { b.Get<HardwareMonitor>().SetFanTachometer(offset, rpm); });
      }
    }
    if (sensors.contains("window")) {
      const json &window = Object(sensors["window"], "\"sensors.window\"");
      for (const auto &[key, byte] : window.items()) {
        const auto offset = static_cast<uint8_t>(Number(key, "sensors.window key", 0xFF));
        const auto v = static_cast<uint8_t>(Number(byte, "sensors.window." + key, 0xFF));
        changes_.push_back(
            [offset, v](Board &b) { b.Get<HardwareMonitor>().SetReading(offset, v); });
      }
    }
  }

  void Processor(const json &value) {
    const json &processor = Object(value, "\"processor\"");
    Known(processor, "processor.",
          {"msrs", "cpuidLeaf6Eax", "ratioLimitsProgrammable", "ringOverclocking",
           "performanceCores", "efficientCores"});
    // The raw registers first, so that the named switches below win over them.
    if (processor.contains("msrs")) {
      for (const auto &[key, v] : Object(processor["msrs"], "\"processor.msrs\"").items()) {
        const auto index = static_cast<uint32_t>(Number(key, "processor.msrs key", UINT32_MAX));
        const uint64_t msr = Number(v, "processor.msrs." + key, UINT64_MAX);
        changes_.push_back([index, msr](Board &b) { b.cpu.SetMsr(index, msr); });
      }
    }
    if (processor.contains("cpuidLeaf6Eax")) {
      const auto eax = static_cast<uint32_t>(
          Number(processor["cpuidLeaf6Eax"], "processor.cpuidLeaf6Eax", UINT32_MAX));
      changes_.push_back([eax](Board &b) {
        CpuModel::Regs regs = b.cpu.Cpuid(6, 0);
        regs[0] = eax;
        b.cpu.SetCpuidLeaf(6, regs);
      });
    }
    if (processor.contains("ratioLimitsProgrammable")) {
      const bool on =
          Flag(processor["ratioLimitsProgrammable"], "processor.ratioLimitsProgrammable");
      changes_.push_back([on](Board &b) {
        uint64_t info = b.cpu.Msr(processor::kPlatformInfo);
        b.cpu.SetMsr(processor::kPlatformInfo,
                     on ? info | kRatioLimitsProgrammable : info & ~kRatioLimitsProgrammable);
      });
    }
    if (processor.contains("ringOverclocking")) {
      Require<OcMailboxModel>("overclocking mailbox");
      const bool on = Flag(processor["ringOverclocking"], "processor.ringOverclocking");
      changes_.push_back([on](Board &b) {
        uint32_t &capabilities = b.Get<OcMailboxModel>().domains[kRingDomain].capabilities;
        capabilities = on ? capabilities | kRatioOverclocking : capabilities & ~kRatioOverclocking;
      });
    }
    // The firmware tells the plug-in the core counts in its AP data variable.
    for (auto [name, offset] : {std::pair{"performanceCores", kPerformanceCoresOffset},
                                std::pair{"efficientCores", kEfficientCoresOffset}}) {
      if (!processor.contains(name)) continue;
      const auto count = static_cast<uint8_t>(
          Number(processor[name], std::string("processor.") + name, kMaxCores));
      RequireField(guids::kOcmr, kApData, offset, 1, std::string("processor.") + name);
      const uint32_t at = offset;
      changes_.push_back([at, count](Board &b) {
        b.Get<VariableStore>().WriteField(guids::kOcmr, kApData, at, 1, count);
      });
    }
  }

  void Graphics(const json &value) {
    const json &graphics = Object(value, "\"graphics\"");
    Known(graphics, "graphics.", {"vendorId", "vgaDisabled"});
    Require<PciConfigSpace>("PCI configuration space");
    if (graphics.contains("vendorId")) {
      const auto vendor =
          static_cast<uint16_t>(Number(graphics["vendorId"], "graphics.vendorId", UINT16_MAX));
      changes_.push_back(
          [vendor](Board &b) { b.Get<PciConfigSpace>().Write16(0, 2, 0, 0, vendor); });
    }
    if (graphics.contains("vgaDisabled")) {
      // The host bridge's IVD bit: the integrated graphics stays on the bus but is not the
      // display adapter.
      const bool disabled = Flag(graphics["vgaDisabled"], "graphics.vgaDisabled");
      changes_.push_back([disabled](Board &b) {
        auto &pci = b.Get<PciConfigSpace>();
        uint32_t ggc = pci.Read32(0, 0, 0, kGgc);
        pci.Write32(0, 0, 0, kGgc, disabled ? ggc | kGgcVgaDisabled : ggc & ~kGgcVgaDisabled);
      });
    }
  }

  void Regulator(const json &value) {
    const json &regulator = Object(value, "\"regulator\"");
    Known(regulator, "regulator.", {"variant", "cpuRegisters", "secondRegisters"});
    Require<BoardRegulators>("voltage regulators");
    if (regulator.contains("variant")) {
      // Variant 0 is board id 0; the second variant, whose regulator answers at another
      // address with another register set, is board id 4.
      const auto variant =
          static_cast<uint8_t>(Number(regulator["variant"], "regulator.variant", 1));
      changes_.push_back([variant](Board &b) { SetRegulatorVariant(b, variant); });
    }
    for (auto [name, cpu] :
         {std::pair{"cpuRegisters", true}, std::pair{"secondRegisters", false}}) {
      if (!regulator.contains(name)) continue;
      const std::string path = std::string("regulator.") + name;
      for (const auto &[key, byte] : Object(regulator[name], "\"" + path + "\"").items()) {
        const auto reg = static_cast<uint8_t>(Number(key, path + " key", 0xFF));
        const auto v = static_cast<uint8_t>(Number(byte, path + "." + key, 0xFF));
        const bool isCpu = cpu;
        changes_.push_back([isCpu, reg, v](Board &b) {
          (isCpu ? CpuRegulator(b) : SecondRegulator(b)).SetRegister(reg, v);
        });
      }
    }
  }

  void RequireField(const Guid &guid, const std::u16string &name, uint32_t offset, uint32_t size,
                    const std::string &path, const std::vector<uint8_t> *data = nullptr) const {
    const auto *store = board_.Find<VariableStore>();
    if (!store) Fail("the board has no variable store");
    const Variable *variable = store->Find(guid, name);
    if (!data && !variable)
      Fail(path + ": the board has no variable \"" + Narrow(name) + "\"; give its \"data\"");
    const size_t length = data ? data->size() : variable->data.size();
    if (offset > length || size > length - offset)
      Fail(path + ": bytes " + std::to_string(offset) + ".." + std::to_string(offset + size - 1) +
           " lie beyond the " + std::to_string(length) + " bytes of \"" + Narrow(name) + "\"");
  }

  static std::vector<uint8_t> HexData(const json &value, const std::string &path) {
    if (!value.is_string()) Fail(path + " is not a text of hexadecimal digits");
    const std::string text = value.get<std::string>();
    if (text.size() % 2) Fail(path + ": an odd number of hexadecimal digits");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(Number("0x" + text.substr(i, 2), path, 0xFF)));
    return bytes;
  }

  // The variable's GUID as given, or the one variable of that name on the board.
  Guid VariableGuid(const json &entry, const std::u16string &name, const std::string &path) const {
    if (entry.contains("guid")) {
      const json &text = entry["guid"];
      auto guid = text.is_string() ? ParseGuid(text.get<std::string>()) : std::nullopt;
      if (!guid) Fail(path + ".guid: " + text.dump() + " is not a GUID");
      return *guid;
    }
    const auto *store = board_.Find<VariableStore>();
    if (!store) Fail("the board has no variable store");
    std::optional<Guid> found;
    for (const auto &[key, variable] : store->All()) {
      if (key.name != name) continue;
      if (found)
        Fail(path + ": several variables are called \"" + Narrow(name) + "\"; give its \"guid\"");
      found = key.guid;
    }
    if (!found)
      Fail(path + ": the board has no variable \"" + Narrow(name) + "\"; give its \"guid\"");
    return *found;
  }

  void Variables(const json &value) {
    if (!value.is_array()) Fail("\"variables\" is not a list");
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string path = "variables[" + std::to_string(i) + "]";
      const json &entry = Object(value[i], path);
      Known(entry, path + ".", {"guid", "name", "attributes", "data", "fields"});
      if (!entry.contains("name") || !entry["name"].is_string() ||
          entry["name"].get<std::string>().empty())
        Fail(path + ".name: a variable needs its name");
      std::u16string name;
      for (unsigned char c : entry["name"].get<std::string>()) {
        if (c < 0x20 || c > 0x7E) Fail(path + ".name: only printable ASCII names");
        name += static_cast<char16_t>(c);
      }
      const Guid guid = VariableGuid(entry, name, path);
      if (entry.contains("data") || entry.contains("attributes")) {
        std::optional<std::vector<uint8_t>> data;
        if (entry.contains("data")) data = HexData(entry["data"], path + ".data");
        std::optional<uint32_t> attributes;
        if (entry.contains("attributes"))
          attributes =
              static_cast<uint32_t>(Number(entry["attributes"], path + ".attributes", UINT32_MAX));
        if (!data) RequireField(guid, name, 0, 0, path);
        changes_.push_back([guid, name, data, attributes](Board &b) {
          auto &store = b.Get<VariableStore>();
          const Variable *old = store.Find(guid, name);
          store.Set(guid, name, data ? *data : old->data,
                    attributes ? *attributes
                    : old      ? old->attributes
                               : Variable{}.attributes);
        });
      }
      if (!entry.contains("fields")) continue;
      if (!entry["fields"].is_array()) Fail(path + ".fields is not a list");
      std::optional<std::vector<uint8_t>> data;
      if (entry.contains("data")) data = HexData(entry["data"], path + ".data");
      for (size_t f = 0; f < entry["fields"].size(); ++f) {
        const std::string fieldPath = path + ".fields[" + std::to_string(f) + "]";
        const json &field = Object(entry["fields"][f], fieldPath);
        Known(field, fieldPath + ".", {"offset", "size", "value"});
        if (!field.contains("offset") || !field.contains("value"))
          Fail(fieldPath + ": a field needs its \"offset\" and \"value\"");
        const auto offset =
            static_cast<uint32_t>(Number(field["offset"], fieldPath + ".offset", UINT32_MAX));
        const auto size = field.contains("size")
                              ? static_cast<uint32_t>(Number(field["size"], fieldPath + ".size", 4))
                              : 1u;
        if (size != 1 && size != 2 && size != 4) Fail(fieldPath + ".size: 1, 2 or 4 bytes");
        const auto v = static_cast<uint32_t>(Number(
            field["value"], fieldPath + ".value", size == 4 ? UINT32_MAX : (1u << (8 * size)) - 1));
        RequireField(guid, name, offset, size, fieldPath, data ? &*data : nullptr);
        changes_.push_back([guid, name, offset, size, v](Board &b) {
          b.Get<VariableStore>().WriteField(guid, name, offset, size, v);
        });
      }
    }
  }

  void FlashBlocks(const json &value, const std::string &path, bool erase) {
    if (!value.is_array()) Fail(path + " is not a list");
    Require<FlashService>("flash service");
    for (size_t i = 0; i < value.size(); ++i) {
      const std::string at = path + "[" + std::to_string(i) + "]";
      const auto offset = static_cast<uint32_t>(Number(value[i], at, SpiFlash::kSize - 1));
      // The library erases and writes whole 4 KiB blocks, named by their first byte.
      if (offset % kFlashBlock) Fail(at + ": a block starts at a multiple of 0x1000");
      changes_.push_back([offset, erase](Board &b) {
        auto &config = b.Get<FlashService>().config;
        (erase ? config.failEraseAt : config.failWriteAt).insert(offset);
      });
    }
  }

  void Firmware(const json &value) {
    const json &firmware = Object(value, "\"firmware\"");
    Known(firmware, "firmware.",
          {"secureFlashing", "globalLockHeld", "failingEraseBlocks", "failingWriteBlocks",
           "powerLossAfterBlock"});
    if (firmware.contains("secureFlashing")) {
      Require<SecureLoadService>("secure-load service");
      const bool on = Flag(firmware["secureFlashing"], "firmware.secureFlashing");
      changes_.push_back([on](Board &b) {
        auto &capability = b.Get<SecureLoadService>().config.capability;
        capability[0] = 1;
        capability[1] = on ? 1 : 0;
      });
    }
    if (firmware.contains("globalLockHeld")) {
      Require<FirmwareLockAgent>("Global Lock agent");
      const bool held = Flag(firmware["globalLockHeld"], "firmware.globalLockHeld");
      changes_.push_back([held](Board &b) {
        auto &agent = b.Get<FirmwareLockAgent>();
        if (held)
          agent.HoldForever();
        else if (agent.Holding())
          agent.Release();
      });
    }
    if (firmware.contains("failingEraseBlocks"))
      FlashBlocks(firmware["failingEraseBlocks"], "firmware.failingEraseBlocks", true);
    if (firmware.contains("failingWriteBlocks"))
      FlashBlocks(firmware["failingWriteBlocks"], "firmware.failingWriteBlocks", false);
    if (firmware.contains("powerLossAfterBlock")) {
      Require<FlashService>("flash service");
      // Counted from 1: the power goes after that block of the write phase is written.
      const auto blocks = static_cast<uint32_t>(
          Number(firmware["powerLossAfterBlock"], "firmware.powerLossAfterBlock", UINT32_MAX));
      if (blocks == 0) Fail("firmware.powerLossAfterBlock: blocks count from 1");
      changes_.push_back(
          [blocks](Board &b) { b.Get<FlashService>().config.powerLossAfterBlock = blocks; });
    }
  }

  const Board &board_;
  std::vector<Change> changes_;
  std::vector<std::string> unknown_;
};

}  // namespace

void ApplyBoardProfile(Board &board, const nlohmann::json &profile) {
  auto lock = board.Lock();
  std::vector<Change> changes = ProfileReader(board).Read(profile);
  for (const Change &change : changes) change(board);
}

void LoadBoardProfile(Board &board, const std::string &path) {
  // A directory opens as a stream and fails only on its first read.
  if (std::filesystem::is_directory(path))
    throw BoardProfileError("board profile " + path + ": is a directory");
  std::ifstream in(path);
  if (!in) throw BoardProfileError("board profile " + path + ": cannot be read");
  json profile = json::parse(in, nullptr, false);
  if (profile.is_discarded()) throw BoardProfileError("board profile " + path + ": not JSON");
  try {
    ApplyBoardProfile(board, profile);
  } catch (const BoardProfileError &e) {
    throw BoardProfileError(path + ": " + e.what());
  }
}

}  // namespace sim
