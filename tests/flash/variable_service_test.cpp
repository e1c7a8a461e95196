// The firmware variable service of the flash library, called directly: its only caller
// writes one short fixed name, so long names and the firmware's answers are reached here.
#include "flash/variable_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/flash/firmware_buffers.h"
#include "sim/flash/variable_service.h"

namespace {

using sim::FirmwareBuffers;

constexpr uint8_t kGuid[16] = {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C,
                               0x86, 0x4F, 0xE7, 0xCB, 0xF2, 0xD0, 0xCF, 0x61};

class VariableServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(Board()); }
  void TearDown() override {
    flash::TearDownVariableService();
    EXPECT_TRUE(Board().memory.LiveMappings().empty());
    EXPECT_TRUE(Board().allocator.Live().empty());
  }
  sim::Board &Board() { return sim::board(); }
  sim::VariableService &Service() { return Board().Get<sim::VariableService>(); }
};

// A name longer than the 512-byte name buffer is cut there, its last unit the
// terminator; the data is cut at 0x1A000 bytes while the size field keeps the full size.
TEST_F(VariableServiceTest, LongNamesAndDataStayInsideTheirBuffers) {
  for (bool firmwareBuffers : {true, false}) {
    SCOPED_TRACE(firmwareBuffers ? "buffers named by QNVM" : "buffers allocated");
    SetUp();
    if (!firmwareBuffers) Board().Get<sim::AcpiTables>().RemoveName("QNVM");
    ASSERT_TRUE(flash::SetUpVariableService());
    uint64_t name = FirmwareBuffers::kVariableName, data = FirmwareBuffers::kVariableData;
    if (!firmwareBuffers) {
      for (const auto &[handle, block] : Board().allocator.Live()) {
        if (block.size == 512) name = block.physical;
        if (block.size == 0x20000) data = block.physical;
      }
      ASSERT_NE(name, FirmwareBuffers::kVariableName);
    }
    // What lies behind each buffer, and the data buffer's tail, must stay as it is.
    Board().memory.Fill(name + 512, 0xA5, 512);
    Board().memory.Fill(data, 0xA5, 0x20000);

    std::vector<uint16_t> longName(600, 'N');
    longName.push_back(0);
    std::vector<uint8_t> bytes(0x1B000, 0x11);
    EXPECT_EQ(flash::set_firmware_variable(longName.data(), kGuid, 7, 0x1B000, bytes.data()), 0u);

    ASSERT_EQ(Service().requests.size(), 1u);
    EXPECT_EQ(Service().requests[0].name, std::u16string(255, u'N'));
    EXPECT_EQ(Service().requests[0].size, 0x1B000u);
    EXPECT_EQ(Board().memory.Read16(name + 510), 0u);
    EXPECT_EQ(Board().memory.ReadBytes(name + 512, 512), std::vector<uint8_t>(512, 0xA5));
    std::vector<uint8_t> stored = Board().memory.ReadBytes(data, 0x20000);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 0x1A000),
              std::vector<uint8_t>(0x1A000, 0x11));
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 0x1A000, stored.end()),
              std::vector<uint8_t>(0x6000, 0xA5));
    flash::TearDownVariableService();
  }
}

// The firmware's answer in the command block, as the result reports it.
TEST_F(VariableServiceTest, FirmwareAnswers) {
  struct Case {
    uint32_t commandWord;  // as the firmware leaves it
    uint32_t errorFlag;    // the word at offset 0x18
    uint64_t result;
  };
  const Case cases[] = {
      {0x00000300, 0, 0},
      {0x00008700, 0, 0},  // an error code without the error bit is no error
      {0x00008200, 1, 0x8000000000000002ull},
      {0x00008500, 1, 0x8000000000000005ull},
      {0x00008600, 1, 0x8000000000000003ull},
      {0x00008700, 1, 0x8000000000000007ull},
      {0x00008E00, 1, 0x800000000000000Eull},
      {0x00009900, 1, 0x8000000000000015ull},
      {0x000087EF, 1, ~0ull},  // not taken, whatever the status word says
  };
  const uint16_t name[] = {'F', 'l', 'a', 'g', 0};
  const uint8_t one = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "command 0x" << c.commandWord << " flag " << c.errorFlag);
    SetUp();
    ASSERT_TRUE(flash::SetUpVariableService());
    const uint64_t command = FirmwareBuffers::kVariableCommand;
    Board().memory.Fill(command, 0xA5, 128);
    std::vector<uint32_t> seen;
    Board().smi->On(0xEF, [&](uint32_t registers[7]) {
      seen.assign(registers, registers + 7);
      EXPECT_EQ(Board().memory.Read32(command), 0x3EFu);
      EXPECT_EQ(Board().memory.Read32(command + 4), FirmwareBuffers::kVariableRequest);
      EXPECT_EQ(Board().memory.ReadBytes(command + 8, 40), std::vector<uint8_t>(40, 0));
      EXPECT_EQ(Board().memory.Read8(command + 48), 0xA5);
      Board().memory.Write32(command, c.commandWord);
      Board().memory.Write32(command + 0x18, c.errorFlag);
      return std::string("variable service answered");
    });
    EXPECT_EQ(flash::set_firmware_variable(name, kGuid, 7, 1, &one), c.result);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0, 0, static_cast<uint32_t>(command), 0, 0}));
    flash::TearDownVariableService();
  }
  SetUp();
  ASSERT_TRUE(flash::SetUpVariableService());
  EXPECT_EQ(flash::set_firmware_variable(nullptr, kGuid, 7, 1, &one), 0x8000000000000002ull);
  EXPECT_EQ(flash::set_firmware_variable(name, nullptr, 7, 1, &one), 0x8000000000000002ull);
  EXPECT_EQ(flash::set_firmware_variable(name, kGuid, 7, 1, nullptr), 0x8000000000000002ull);
  EXPECT_EQ(Board().log.Count(sim::Op::Smi), 0u);
}

}  // namespace
