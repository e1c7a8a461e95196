#include "sim/board_profile.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "json_fields/json_fields.h"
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
// Far above any profile a person writes; a larger file is refused before it is read.
constexpr uintmax_t kMaxFileSize = 16ull << 20;

using json_fields::Field;
using json_fields::FieldError;
using json_fields::Text;

[[noreturn]] void Fail(const std::string &path, const std::string &what) {
  throw FieldError(path, what);
}

// Reads the document into a list of changes, so that nothing is changed before all of it
// has been checked. Unknown members are collected over the whole document and refused
// together, each by its path. Numbers may be written as JSON numbers or as texts, decimal or
// hexadecimal after 0x, as register values are usually written.
class ProfileReader {
 public:
  explicit ProfileReader(const Board &board) : board_(board) {}

  std::vector<Change> Read(const json &profile) {
    const Field top(profile, "");
    top.Object();
    top.CollectUnknown({"format", "version", "description", "sensors", "processor", "graphics",
                        "regulator", "variables", "firmware"},
                       unknown_);
    if (auto format = top.Optional("format"); format && format->value() != kFormat)
      format->Expected(std::string("\"") + kFormat + "\"");
    if (auto version = top.Optional("version"); version && version->value() != kBoardProfileVersion)
      version->Expected(std::to_string(kBoardProfileVersion));
    if (auto description = top.Optional("description")) description->String();
    if (auto f = top.Optional("sensors")) Sensors(*f);
    if (auto f = top.Optional("processor")) Processor(*f);
    if (auto f = top.Optional("graphics")) Graphics(*f);
    if (auto f = top.Optional("regulator")) Regulator(*f);
    if (auto f = top.Optional("variables")) Variables(*f);
    if (auto f = top.Optional("firmware")) Firmware(*f);
    json_fields::RefuseUnknown(unknown_);
    return std::move(changes_);
  }

 private:
  static uint64_t Number(const Field &field, uint64_t max) {
    return field.Number(max, Text::kAllowed);
  }

  template <class Model>
  void Require(const Field &field, const char *what) const {
    if (!board_.Find<Model>()) field.Refuse("the board has no " + std::string(what));
  }

  void Sensors(const Field &sensors) {
    sensors.CollectUnknown({"temperatures", "fans", "window"}, unknown_);
    Require<HardwareMonitor>(sensors, "hardware monitor");
    struct Named {
      const char *name;
      uint8_t offset;
    };
    if (auto temperatures = sensors.Optional("temperatures")) {
      static constexpr Named kTemperatures[] = {
          {"cpu", HardwareMonitor::kCpuTemperature},
          {"cpuPackage", HardwareMonitor::kCpuPackageTemperature},
          {"motherboard", HardwareMonitor::kMotherboardTemperature},
      };
      temperatures->CollectUnknown({"cpu", "cpuPackage", "motherboard"}, unknown_);
      for (const Named &t : kTemperatures) {
        auto celsius = temperatures->Optional(t.name);
        if (!celsius) continue;
        // The sensor holds whole degrees as a signed byte.
        const auto degrees = static_cast<int8_t>(celsius->Signed(-128, 127));
        const uint8_t offset = t.offset;
        changes_.push_back([offset, degrees](Board &b) {
          b.Get<HardwareMonitor>().SetTemperature(offset, degrees);
        });
      }
    }
    if (auto fans = sensors.Optional("fans")) {
      static constexpr Named kFans[] = {
          {"cpu", HardwareMonitor::kCpuFanHigh},
          {"chassis", HardwareMonitor::kChassisFanHigh},
      };
      fans->CollectUnknown({"cpu", "chassis"}, unknown_);
      for (const Named &f : kFans) {
        auto fan = fans->Optional(f.name);
        if (!fan) continue;
        const auto rpm = static_cast<uint16_t>(Number(*fan, UINT16_MAX));
        const uint8_t offset = f.offset;
        changes_.push_back(
            [offset, rpm](Board &b) { b.Get<HardwareMonitor>().SetFanTachometer(offset, rpm); });
      }
    }
    if (auto window = sensors.Optional("window")) {
      for (const auto &[key, byte] : window->Members()) {
        const auto offset = static_cast<uint8_t>(
            json_fields::NumberName(key, window->path(), 0xFF, "a register offset"));
        const auto v = static_cast<uint8_t>(Number(byte, 0xFF));
        changes_.push_back(
            [offset, v](Board &b) { b.Get<HardwareMonitor>().SetReading(offset, v); });
      }
    }
  }

  void Processor(const Field &processor) {
    processor.CollectUnknown({"msrs", "cpuidLeaf6Eax", "ratioLimitsProgrammable",
                              "ringOverclocking", "performanceCores", "efficientCores",
                              "refusedMsrWrites"},
                             unknown_);
    // The raw registers first, so that the named switches below win over them.
    if (auto msrs = processor.Optional("msrs")) {
      for (const auto &[key, v] : msrs->Members()) {
        const auto index =
            static_cast<uint32_t>(json_fields::NumberName(key, msrs->path(), UINT32_MAX, "an MSR index"));
        const uint64_t msr = Number(v, UINT64_MAX);
        changes_.push_back([index, msr](Board &b) { b.cpu.SetMsr(index, msr); });
      }
    }
    if (auto field = processor.Optional("cpuidLeaf6Eax")) {
      const auto eax = static_cast<uint32_t>(Number(*field, UINT32_MAX));
      changes_.push_back([eax](Board &b) {
        CpuModel::Regs regs = b.cpu.Cpuid(6, 0);
        regs[0] = eax;
        b.cpu.SetCpuidLeaf(6, regs);
      });
    }
    if (auto field = processor.Optional("ratioLimitsProgrammable")) {
      const bool on = field->Flag();
      changes_.push_back([on](Board &b) {
        uint64_t info = b.cpu.Msr(processor::kPlatformInfo);
        b.cpu.SetMsr(processor::kPlatformInfo,
                     on ? info | kRatioLimitsProgrammable : info & ~kRatioLimitsProgrammable);
      });
    }
    if (auto field = processor.Optional("ringOverclocking")) {
      Require<OcMailboxModel>(*field, "overclocking mailbox");
      const bool on = field->Flag();
      changes_.push_back([on](Board &b) {
        uint32_t &capabilities = b.Get<OcMailboxModel>().domains[kRingDomain].capabilities;
        capabilities = on ? capabilities | kRatioOverclocking : capabilities & ~kRatioOverclocking;
      });
    }
    if (auto list = processor.Optional("refusedMsrWrites")) {
      for (size_t i = 0; i < list->Size(); ++i) {
        const auto index = static_cast<uint32_t>(Number(list->At(i), UINT32_MAX));
        changes_.push_back([index](Board &b) { b.cpu.refusedWrites.insert(index); });
      }
    }
    // The firmware tells the plug-in the core counts in its AP data variable.
    for (auto [name, offset] : {std::pair{"performanceCores", kPerformanceCoresOffset},
                                std::pair{"efficientCores", kEfficientCoresOffset}}) {
      auto field = processor.Optional(name);
      if (!field) continue;
      const auto count = static_cast<uint8_t>(Number(*field, kMaxCores));
      RequireField(guids::kOcmr, kApData, offset, 1, field->path());
      const uint32_t at = offset;
      changes_.push_back([at, count](Board &b) {
        b.Get<VariableStore>().WriteField(guids::kOcmr, kApData, at, 1, count);
      });
    }
  }

  void Graphics(const Field &graphics) {
    graphics.CollectUnknown({"vendorId", "vgaDisabled"}, unknown_);
    Require<PciConfigSpace>(graphics, "PCI configuration space");
    if (auto field = graphics.Optional("vendorId")) {
      const auto vendor = static_cast<uint16_t>(Number(*field, UINT16_MAX));
      changes_.push_back(
          [vendor](Board &b) { b.Get<PciConfigSpace>().Write16(0, 2, 0, 0, vendor); });
    }
    if (auto field = graphics.Optional("vgaDisabled")) {
      // The host bridge's IVD bit: the integrated graphics stays on the bus but is not the
      // display adapter.
      const bool disabled = field->Flag();
      changes_.push_back([disabled](Board &b) {
        auto &pci = b.Get<PciConfigSpace>();
        uint32_t ggc = pci.Read32(0, 0, 0, kGgc);
        pci.Write32(0, 0, 0, kGgc, disabled ? ggc | kGgcVgaDisabled : ggc & ~kGgcVgaDisabled);
      });
    }
  }

  void Regulator(const Field &regulator) {
    regulator.CollectUnknown({"variant", "cpuRegisters", "secondRegisters", "refusedCpuWrites",
                              "refusedSecondWrites"},
                             unknown_);
    Require<BoardRegulators>(regulator, "voltage regulators");
    if (auto field = regulator.Optional("variant")) {
      // Variant 0 is board id 0; the second variant, whose regulator answers at another
      // address with another register set, is board id 4.
      const auto variant = static_cast<uint8_t>(Number(*field, 1));
      changes_.push_back([variant](Board &b) { SetRegulatorVariant(b, variant); });
    }
    for (auto [name, cpu] :
         {std::pair{"cpuRegisters", true}, std::pair{"secondRegisters", false}}) {
      auto registers = regulator.Optional(name);
      if (!registers) continue;
      for (const auto &[key, byte] : registers->Members()) {
        const auto reg = static_cast<uint8_t>(
            json_fields::NumberName(key, registers->path(), 0xFF, "a register"));
        const auto v = static_cast<uint8_t>(Number(byte, 0xFF));
        const bool isCpu = cpu;
        changes_.push_back([isCpu, reg, v](Board &b) {
          (isCpu ? CpuRegulator(b) : SecondRegulator(b)).SetRegister(reg, v);
        });
      }
    }
    for (auto [name, cpu] :
         {std::pair{"refusedCpuWrites", true}, std::pair{"refusedSecondWrites", false}}) {
      auto registers = regulator.Optional(name);
      if (!registers) continue;
      for (size_t i = 0; i < registers->Size(); ++i) {
        const auto reg = static_cast<uint8_t>(Number(registers->At(i), 0xFF));
        const bool isCpu = cpu;
        changes_.push_back([isCpu, reg](Board &b) {
          (isCpu ? CpuRegulator(b) : SecondRegulator(b)).refusedWrites.insert(reg);
        });
      }
    }
  }

  void RequireField(const Guid &guid, const std::u16string &name, uint32_t offset, uint32_t size,
                    const std::string &path, const std::vector<uint8_t> *data = nullptr) const {
    const auto *store = board_.Find<VariableStore>();
    if (!store) Fail(path, "the board has no variable store");
    const Variable *variable = store->Find(guid, name);
    if (!data && !variable)
      Fail(path, "the board has no variable \"" + Narrow(name) + "\"; give its \"data\"");
    const size_t length = data ? data->size() : variable->data.size();
    if (offset > length || size > length - offset)
      Fail(path, "bytes " + std::to_string(offset) + ".." +
                     std::to_string(static_cast<uint64_t>(offset) + size - 1) +
                     " lie beyond the " + std::to_string(length) + " bytes of \"" + Narrow(name) +
                     "\"");
  }

  // The variable's GUID as given, or the one variable of that name on the board.
  Guid VariableGuid(const Field &entry, const std::u16string &name) const {
    if (auto text = entry.Optional("guid")) {
      auto guid = text->value().is_string() ? ParseGuid(text->String()) : std::nullopt;
      if (!guid) text->Expected("a GUID such as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
      return *guid;
    }
    const auto *store = board_.Find<VariableStore>();
    if (!store) entry.Refuse("the board has no variable store");
    std::optional<Guid> found;
    for (const auto &[key, variable] : store->All()) {
      if (key.name != name) continue;
      if (found)
        entry.Refuse("several variables are called \"" + Narrow(name) + "\"; give its \"guid\"");
      found = key.guid;
    }
    if (!found) entry.Refuse("the board has no variable \"" + Narrow(name) + "\"; give its \"guid\"");
    return *found;
  }

  void Variables(const Field &list) {
    for (size_t i = 0; i < list.Size(); ++i) {
      const Field entry = list.At(i);
      entry.CollectUnknown({"guid", "name", "attributes", "data", "fields"}, unknown_);
      const Field nameField = entry.Member("name", "the variable's name");
      if (nameField.String().empty()) nameField.Expected("the variable's name");
      std::u16string name;
      for (unsigned char c : nameField.String()) {
        if (c < 0x20 || c > 0x7E) nameField.Expected("a name of printable ASCII characters");
        name += static_cast<char16_t>(c);
      }
      const Guid guid = VariableGuid(entry, name);
      std::optional<std::vector<uint8_t>> data;
      if (auto field = entry.Optional("data")) data = field->HexBytes();
      std::optional<uint32_t> attributes;
      if (auto field = entry.Optional("attributes"))
        attributes = static_cast<uint32_t>(Number(*field, UINT32_MAX));
      if (data || attributes) {
        RequireField(guid, name, 0, 0, entry.path(), data ? &*data : nullptr);
        changes_.push_back([guid, name, data, attributes](Board &b) {
          auto &store = b.Get<VariableStore>();
          const Variable *old = store.Find(guid, name);
          store.Set(guid, name, data ? *data : old->data,
                    attributes ? *attributes
                    : old      ? old->attributes
                               : Variable{}.attributes);
        });
      }
      auto fields = entry.Optional("fields");
      if (!fields) continue;
      for (size_t f = 0; f < fields->Size(); ++f) {
        const Field field = fields->At(f);
        field.CollectUnknown({"offset", "size", "value"}, unknown_);
        const auto offset =
            static_cast<uint32_t>(Number(field.Member("offset", "a byte offset"), UINT32_MAX));
        uint32_t size = 1;
        if (auto sizeField = field.Optional("size")) {
          size = static_cast<uint32_t>(Number(*sizeField, 4));
          if (size != 1 && size != 2 && size != 4) sizeField->Expected("1, 2 or 4 bytes");
        }
        const auto v = static_cast<uint32_t>(
            Number(field.Member("value", "a number"),
                   size == 4 ? UINT32_MAX : (1u << (8 * size)) - 1));
        RequireField(guid, name, offset, size, field.path(), data ? &*data : nullptr);
        changes_.push_back([guid, name, offset, size, v](Board &b) {
          b.Get<VariableStore>().WriteField(guid, name, offset, size, v);
        });
      }
    }
  }

  void FlashBlocks(const Field &list, bool erase) {
    Require<FlashService>(list, "flash service");
    for (size_t i = 0; i < list.Size(); ++i) {
      const Field at = list.At(i);
      const auto offset = static_cast<uint32_t>(Number(at, SpiFlash::kSize - 1));
      // The library erases and writes whole 4 KiB blocks, named by their first byte.
      if (offset % kFlashBlock) at.Expected("the start of a 4 KiB block (a multiple of 0x1000)");
      changes_.push_back([offset, erase](Board &b) {
        auto &config = b.Get<FlashService>().config;
        (erase ? config.failEraseAt : config.failWriteAt).insert(offset);
      });
    }
  }

  void Firmware(const Field &firmware) {
    firmware.CollectUnknown({"secureFlashing", "globalLockHeld", "failingEraseBlocks",
                             "failingWriteBlocks", "powerLossAfterBlock"},
                            unknown_);
    if (auto field = firmware.Optional("secureFlashing")) {
      Require<SecureLoadService>(*field, "secure-load service");
      const bool on = field->Flag();
      changes_.push_back([on](Board &b) {
        auto &capability = b.Get<SecureLoadService>().config.capability;
        capability[0] = 1;
        capability[1] = on ? 1 : 0;
      });
    }
    if (auto field = firmware.Optional("globalLockHeld")) {
      Require<FirmwareLockAgent>(*field, "Global Lock agent");
      const bool held = field->Flag();
      changes_.push_back([held](Board &b) {
        auto &agent = b.Get<FirmwareLockAgent>();
        if (held)
          agent.HoldForever();
        else if (agent.Holding())
          agent.Release();
      });
    }
    if (auto field = firmware.Optional("failingEraseBlocks")) FlashBlocks(*field, true);
    if (auto field = firmware.Optional("failingWriteBlocks")) FlashBlocks(*field, false);
    if (auto field = firmware.Optional("powerLossAfterBlock")) {
      Require<FlashService>(*field, "flash service");
      // Counted from 1: the power goes once that block of the write phase is written.
      const auto blocks = static_cast<uint32_t>(Number(*field, UINT32_MAX));
      if (blocks == 0) field->Expected("a block count from 1");
      changes_.push_back(
          [blocks](Board &b) { b.Get<FlashService>().config.powerLossAfterBlock = blocks; });
    }
  }

  // Const, so reading a profile can look at the board but has no way to change it; changes get
  // their own mutable reference when they run.
  const Board &board_;
  std::vector<Change> changes_;
  std::vector<std::string> unknown_;
};

}  // namespace

void ApplyBoardProfile(Board &board, const nlohmann::json &profile) {
  auto lock = board.Lock();
  std::vector<Change> changes;
  try {
    changes = ProfileReader(board).Read(profile);
  } catch (const FieldError &e) {
    throw BoardProfileError(e.what());
  }
  for (const Change &change : changes) change(board);
}

void LoadBoardProfile(Board &board, const std::string &path) {
  constexpr const char *kKind = "board profile";
  std::string text, problem;
  json profile;
  if (!json_fields::ReadText(path, kMaxFileSize, kKind, &text, &problem) ||
      !json_fields::Parse(text, &profile, &problem))
    throw BoardProfileError(json_fields::Unusable(kKind, path, problem));
  try {
    ApplyBoardProfile(board, profile);
  } catch (const BoardProfileError &e) {
    throw BoardProfileError(json_fields::Unusable(kKind, path, e.what()));
  }
}

}  // namespace sim
