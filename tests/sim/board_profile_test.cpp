// Board profiles through the board's C++ API: what each field changes on the devices, and
// which documents are refused, with a message naming the fault and the board left as it was.
#include "sim/board_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/board.h"
#include "sim/buses/bus_models.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/guid.h"
#include "sim/firmware/pci_space.h"
#include "sim/firmware/variable_store.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/secure_load_service.h"
#include "tests/support/tool_run.h"

namespace {

using nlohmann::json;

// Profiles are applied to the full default board, because they alter devices and variables that
// must already be there.
class BoardProfile : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(B()); }
  sim::Board &B() { return sim::board(); }
  void Apply(const char *text) { sim::ApplyBoardProfile(B(), json::parse(text)); }
  // The refusal's message, or "" when the profile was taken.
  std::string Refusal(const char *text) {
    // Catches just the profile's own error type. A syntax error thrown by json::parse in Apply
    // would escape and fail the test, so the text given here must be valid JSON.
    try {
      Apply(text);
    } catch (const sim::BoardProfileError &e) {
      return e.what();
    }
    return "";
  }
  // Reads a single byte, so a wider field has to be checked one offset at a time.
  std::optional<uint8_t> SetupByte(uint32_t offset) {
    return B().Get<sim::VariableStore>().Byte(sim::guids::kSetup, u"Setup", offset);
  }
};

TEST_F(BoardProfile, EachFieldReachesItsDevice) {
  struct Case {
    const char *profile;
    std::function<bool(sim::Board &)> holds;
  } cases[] = {
      {R"({"sensors": {"temperatures": {"motherboard": -10}, "fans": {"chassis": 3600}}})",
       [](sim::Board &b) {
         auto &m = b.Get<sim::HardwareMonitor>();
         return m.Reading(0x10) == 0xF6 && m.Reading(0x3A) == 0x0E && m.Reading(0x3B) == 0x10;
       }},
      {R"({"sensors": {"window": {"0x04": 100, "3": "0xCE"}}})",
       [](sim::Board &b) {
         auto &m = b.Get<sim::HardwareMonitor>();
         return m.Reading(0x04) == 100 && m.Reading(0x03) == 0xCE;
       }},
      // The named switch wins over the raw register given beside it.
      {R"({"processor": {"msrs": {"0xCE": "0x10002800"}, "ratioLimitsProgrammable": false}})",
       [](sim::Board &b) { return b.cpu.Msr(0xCE) == 0x00002800; }},
      // A refused write fails as a #GP would and keeps the value; reads and other MSRs work.
      {R"({"processor": {"refusedMsrWrites": ["0x650"]}})",
       [](sim::Board &b) {
         const uint64_t before = b.cpu.Msr(0x650);
         uint64_t read = 0;
         return !b.cpu.WriteMsr(0x650, 0) && b.cpu.Msr(0x650) == before &&
                b.cpu.ReadMsr(0x650, read) && read == before && b.cpu.WriteMsr(0x1AD, 0);
       }},
      {R"({"processor": {"cpuidLeaf6Eax": 0, "ringOverclocking": false}})",
       [](sim::Board &b) {
         return b.cpu.Cpuid(6, 0)[0] == 0 && b.cpu.Cpuid(6, 0)[1] == 2 &&
                (b.Get<sim::OcMailboxModel>().domains[2].capabilities & 0x100) == 0;
       }},
      {R"({"processor": {"performanceCores": 6, "efficientCores": 0}})",
       [](sim::Board &b) {
         auto &store = b.Get<sim::VariableStore>();
         const char16_t *name = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
         return store.Byte(sim::guids::kOcmr, name, 0) == 6 &&
                store.Byte(sim::guids::kOcmr, name, 1) == 0;
       }},
      {R"({"graphics": {"vendorId": 4098, "vgaDisabled": true}})",
       [](sim::Board &b) {
         auto &pci = b.Get<sim::PciConfigSpace>();
         return pci.Read16(0, 2, 0, 0) == 0x1002 && pci.Read32(0, 0, 0, 0x50) == 0x1C2;
       }},
      // The second variant moves the CPU regulator to 0x21.
      {R"({"regulator": {"variant": 1, "cpuRegisters": {"0x1D": 1}, "secondRegisters": {"3": 4}}})",
       [](sim::Board &b) {
         auto &host = b.Get<sim::SmbusHostController>();
         return host.Device(0x21) && !host.Device(0x20) &&
                sim::CpuRegulator(b).Register(0x1D) == 1 &&
                sim::SecondRegulator(b).Register(3) == 4;
       }},
      {R"({"firmware": {"secureFlashing": false, "globalLockHeld": true,
                        "failingEraseBlocks": ["0x500000"], "failingWriteBlocks": [13402112]}})",
       [](sim::Board &b) {
         auto &flash = b.Get<sim::FlashService>().config;
         return b.Get<sim::SecureLoadService>().config.capability[1] == 0 &&
                b.Get<sim::FirmwareLockAgent>().Holding() && flash.failEraseAt.count(0x500000) &&
                flash.failWriteAt.count(0xCC8000);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.profile);
    sim::InstallDefaultBoard(B());
    ASSERT_EQ(Refusal(c.profile), "");
    EXPECT_TRUE(c.holds(B()));
  }
}

TEST_F(BoardProfile, VariablesByNameByGuidOrWholeContents) {
  // Shows three ways to name a variable: by name alone, by GUID and name, and by GUID and name
  // with "data", which creates one the board lacks.
  Apply(R"({"variables": [
      {"name": "Setup", "fields": [{"offset": 1, "value": 1}, {"offset": 4, "size": 2, "value": "0x1234"}]},
      {"guid": "a3a3b874-7636-4182-ba1e-f52c584494e3", "name": "VARSTORE_OCMR_SETTINGS_NAME",
       "fields": [{"offset": 52, "value": 2}]},
      {"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "name": "NewOne", "data": "0102",
       "attributes": 3, "fields": [{"offset": 1, "value": 9}]}]})");
  EXPECT_EQ(SetupByte(1), 1);
  // The two-byte value 0x1234 is stored low byte first: 0x34 at offset 4 and 0x12 at offset 5.
  EXPECT_EQ(SetupByte(4), 0x34);
  EXPECT_EQ(SetupByte(5), 0x12);
  auto &store = B().Get<sim::VariableStore>();
  EXPECT_EQ(store.Byte(sim::guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", 52), 2);
  const sim::Variable *added = store.Find(sim::guids::kSetup, u"NewOne");
  ASSERT_NE(added, nullptr);
  // The data is laid down first and the fields are written over it: "0102" gives {1, 2}, then
  // offset 1 becomes 9.
  EXPECT_EQ(added->data, (std::vector<uint8_t>{1, 9}));
  EXPECT_EQ(added->attributes, 3u);
}

TEST_F(BoardProfile, AnEmptyProfileIsTheDefaultBoard) {
  // Copies the bytes of every variable, so the earlier snapshot cannot change along with the store
  // when the two are compared.
  auto contents = [this] {
    std::map<sim::VariableStore::Key, std::vector<uint8_t>> all;
    for (const auto &[key, variable] : B().Get<sim::VariableStore>().All())
      all[key] = variable.data;
    return all;
  };
  const auto before = contents();
  EXPECT_EQ(Refusal("{}"), "");
  // The header fields are accepted and have no effect on the variables.
  EXPECT_EQ(Refusal(R"({"format": "board-profile", "version": 1, "description": "x"})"), "");
  EXPECT_TRUE(contents() == before);
}

TEST_F(BoardProfile, RefusalsSayWhatIsWrong) {
  struct Case {
    const char *profile;
    const char *says;
  } cases[] = {
      {"[]", "expected an object, not []"},
      {R"({"version": 2})", "version: expected 1, not 2"},
      {R"({"format": "board-state"})", "format: expected \"board-profile\", not \"board-state\""},
      {R"({"description": 7})", "description: expected a text, not 7"},
      {R"({"sensors": {"temperatures": {"cpu": 200}}})",
       "sensors.temperatures.cpu: expected a whole number from -128 to 127, not 200"},
      {R"({"sensors": {"fans": {"cpu": -1}}})",
       "sensors.fans.cpu: expected a whole number from 0 to 65535, or its text (decimal, or "
       "hexadecimal after 0x), not -1"},
      {R"({"sensors": {"window": {"0x100": 1}}})",
       "sensors.window.\"0x100\": expected a register offset from 0 to 255 as the name (decimal, "
       "or hexadecimal after 0x)"},
      {R"({"sensors": []})", "sensors: expected an object, not []"},
      {R"({"processor": {"efficientCores": 9}})",
       "processor.efficientCores: expected a whole number from 0 to 8, or its text"},
      {R"({"processor": {"msrs": {"0xCE": "12z"}}})",
       "processor.msrs.\"0xCE\": expected a whole number from 0 to 18446744073709551615, or its "
       "text (decimal, or hexadecimal after 0x), not \"12z\""},
      {R"({"processor": {"msrs": {"0x1FFFFFFFF": 1}}})",
       "processor.msrs.\"0x1FFFFFFFF\": expected an MSR index from 0 to 4294967295 as the name"},
      {R"({"processor": {"ringOverclocking": 1}})",
       "processor.ringOverclocking: expected true or false, not 1"},
      {R"({"regulator": {"variant": 2}})",
       "regulator.variant: expected a whole number from 0 to 1, or its text"},
      {R"({"firmware": {"failingWriteBlocks": ["0xCC8001"]}})",
       "firmware.failingWriteBlocks[0]: expected the start of a 4 KiB block (a multiple of "
       "0x1000), not \"0xCC8001\""},
      {R"({"firmware": {"failingWriteBlocks": ["0x1000000"]}})",
       "firmware.failingWriteBlocks[0]: expected a whole number from 0 to 16777215, or its text"},
      {R"({"firmware": {"failingEraseBlocks": {}}})",
       "firmware.failingEraseBlocks: expected a list, not {}"},
      {R"({"variables": [{"name": "Nowhere", "fields": [{"offset": 0, "value": 1}]}]})",
       "variables[0]: the board has no variable \"Nowhere\"; give its \"guid\""},
      {R"({"variables": [{"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "name": "Nowhere",
                          "fields": [{"offset": 0, "value": 1}]}]})",
       "variables[0].fields[0]: the board has no variable \"Nowhere\"; give its \"data\""},
      {R"({"variables": [{"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"}]})",
       "variables[0].name: missing; expected the variable's name"},
      {R"({"variables": [{"name": "Setup", "fields": [{"value": 1}]}]})",
       "variables[0].fields[0].offset: missing; expected a byte offset"},
      {R"({"variables": [{"name": "Setup", "fields": [{"offset": 1, "size": 2, "value": 65536}]}]})",
       "variables[0].fields[0].value: expected a whole number from 0 to 65535, or its text"},
      {R"({"variables": [{"name": "Setup", "fields": [{"offset": 1, "size": 3, "value": 1}]}]})",
       "variables[0].fields[0].size: expected 1, 2 or 4 bytes, not 3"},
      {R"({"variables": [{"name": "Setup", "data": "00", "fields": [{"offset": 1, "value": 1}]}]})",
       "variables[0].fields[0]: bytes 1..1 lie beyond the 1 bytes of \"Setup\""},
      {R"({"variables": [{"name": "Setup", "guid": "EC87D643EBA4"}]})",
       "variables[0].guid: expected a GUID such as EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9, not "
       "\"EC87D643EBA4\""},
      {R"({"variables": [{"name": "Setup", "data": "0"}]})",
       "variables[0].data: expected two hexadecimal digits per byte, not 1 digit"},
      {R"({"variables": [{"name": "Setup", "data": "0x"}]})",
       "variables[0].data: expected hexadecimal digits, not \"0x\" at digit 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string refusal = Refusal(c.profile);
    EXPECT_EQ(refusal.substr(0, std::strlen(c.says)), c.says) << refusal;
  }
}

// A board set up without device models (as a host may have it) refuses what it cannot hold,
// before anything is applied, instead of failing half-way through.
TEST_F(BoardProfile, ABoardWithoutTheDeviceRefusesWhatNeedsIt) {
  B().Reset();
  EXPECT_EQ(Refusal(R"({"variables": [{"guid": "EC87D643-EBA4-4BB1-A1E5-3F3E36B20DA9",
                                       "name": "NewVar", "data": "00"}]})"),
            "variables[0]: the board has no variable store");
  EXPECT_EQ(Refusal(R"({"sensors": {"temperatures": {"cpu": 50}}})"),
            "sensors: the board has no hardware monitor");
}

TEST_F(BoardProfile, UnknownFieldsAreNamedAllTogetherAndNothingIsChanged) {
  std::string refusal = Refusal(R"({"sensors": {"temperatures": {"cpu": 90, "gpu": 50}},
      "processor": {"efficientCores": 0, "eCores": 0}, "flash": {}, "firmware": {"secureFlash": false}})");
  // The document's own unknowns first, then those inside each section.
  EXPECT_NE(refusal.find("unknown fields \"flash\", \"sensors.temperatures.gpu\", "
                         "\"processor.eCores\", \"firmware.secureFlash\""),
            std::string::npos)
      << refusal;
  // Refused whole: the known fields beside the unknown ones changed nothing either.
  EXPECT_EQ(B().Get<sim::HardwareMonitor>().Reading(0x71), 45);
  EXPECT_EQ(B().Get<sim::VariableStore>().Byte(sim::guids::kOcmr,
                                               u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 1),
            8);
  EXPECT_EQ(Refusal(R"({"processor": {"cores": 4}})"),
            "unknown field \"processor.cores\"");
}

TEST_F(BoardProfile, FilesThatCannotBeReadOrParsedAreRefused) {
  support::ScratchDirectory scratch;
  const std::string missing = (scratch.Path() / "missing.json").string();
  const std::string broken = (scratch.Path() / "broken.json").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded. The text breaks off after the colon, so it cannot parse.
  std::ofstream(broken) << "{\"sensors\": ";
  for (const std::string &path : {missing, broken}) {
    SCOPED_TRACE(path);
    try {
      sim::LoadBoardProfile(B(), path);
      // Reached when loading did not throw. The failure is non-fatal, so the other path is still
      // tried.
      ADD_FAILURE() << "taken";
    } catch (const sim::BoardProfileError &e) {
      // Both faults must arrive as a BoardProfileError that names the file; a different exception
      // type would escape this handler and fail the test.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
