// The SMI flash transport: setup and teardown, commands and step records, POST codes, CMOS, variable service.
#include <algorithm>
#include <cstring>

#include "sim/firmware/guid.h"
#include "sim/firmware/variable_store.h"
#include "tests/flash/flash_fixture.h"

namespace flashtest {
namespace {

using sim::FirmwareBuffers;
using sim::FlashService;
using sim::Op;

constexpr uint64_t kHook = 0x1234567890ABCDEFull;

class FlashTransport : public FlashTest {
 protected:
  std::vector<std::pair<uint8_t, uint8_t>> CmosPairs() { return Cmos().writes; }
  std::vector<sim::StepCallbackRecord> Steps(uint8_t command) {
    std::vector<sim::StepCallbackRecord> out;
    for (const auto &r : Board().stepCallbacks)
      if (r.record.size() == 17 && TELM_DecodeStepRecord(r.record.data()).command == command) out.push_back(r);
    return out;
  }
};

TEST_F(FlashTransport, ACheckSendsNoFlashCommandButShowsEveryPostCode) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule, kSetFtm | kClearNvram, kHook), 0u);
  EXPECT_TRUE(Commands().requests.empty());
  EXPECT_TRUE(Board().log.PortWrites(0xE0).empty());
  EXPECT_EQ(Post().codes, (std::vector<uint8_t>{0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                                0xF9, 0xF8, 0xFE, 0xFF}));
  EXPECT_EQ(CmosPairs(), (std::vector<std::pair<uint8_t, uint8_t>>{{0x6E, 0x5A}, {0x78, 0x00}, {0x6E, 0x00}}));
  // Only the per-area notifications remain: eight areas, none from a command.
  ASSERT_EQ(Board().stepCallbacks.size(), 8u);
  EXPECT_EQ(Board().stepCallbacks[0].hook, kHook);
  EXPECT_TRUE(Variables().requests.empty());
}

TEST_F(FlashTransport, AnUpdateShowsItsAreasOnThePostCodePortAndCmos) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule, kClearNvram), 0u);
  EXPECT_EQ(std::vector<uint8_t>(Post().codes.begin() + 12, Post().codes.end()),
            (std::vector<uint8_t>{0xF0, 0xF6, 0xF7, 0xFE, 0xFF}));
  std::vector<std::pair<uint8_t, uint8_t>> once = {{0x6E, 0x5A}, {0x78, 0x00}, {0x6E, 0x00}};
  std::vector<std::pair<uint8_t, uint8_t>> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(CmosPairs(), twice);
  // Begin, clear NVRAM with its text, the erase pass, the writes, end.
  const auto &requests = Commands().requests;
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().command, FlashService::kBegin);
  EXPECT_EQ(requests[1].command, FlashService::kClearNvram);
  EXPECT_TRUE(requests[1].clearNvText);
  EXPECT_EQ(requests[1].dataBuffer, FirmwareBuffers::kFlashData);
  EXPECT_EQ(requests.back().command, FlashService::kEnd);
  EXPECT_EQ(Commands().Count(FlashService::kErase), 96u + 96u + 4u);
  EXPECT_EQ(Commands().Count(FlashService::kWrite), 96u + 4u);
  // Each erase and write is announced on port 0xE0 first.
  std::vector<uint8_t> latch = Board().log.PortWrites(0xE0);
  EXPECT_EQ(latch.size(), 96u + 96u + 4u + 96u + 4u);
  EXPECT_EQ(std::count(latch.begin(), latch.end(), 0x23), 100);
}

TEST_F(FlashTransport, StepRecordsAndTheirOrderAroundTheCommands) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule), 0u);
  Board().log.Clear();
  ASSERT_EQ(Update(capsule, 0, kHook), 0u);
  auto &steps = Board().stepCallbacks;
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(TELM_DecodeStepRecord(steps.front().record.data()).command, 0x20);
  EXPECT_EQ(Get32(steps.front().record.data()), FirmwareBuffers::kFlashData);
  EXPECT_EQ(TELM_DecodeStepRecord(steps.back().record.data()).command, 0x24);

  // Begin notifies after its SMI; erase, write and end before theirs.
  std::vector<std::pair<Op, uint64_t>> order;
  for (const auto &a : Board().log.Entries())
    if (a.op == Op::Smi || a.op == Op::StepCallback) order.emplace_back(a.op, a.address);
  auto first = [&](Op op, uint64_t what) {
    return std::find(order.begin(), order.end(), std::make_pair(op, what)) - order.begin();
  };
  EXPECT_LT(first(Op::Smi, 0x20), first(Op::StepCallback, 0x20));
  EXPECT_LT(first(Op::StepCallback, 0x22), first(Op::Smi, 0x22));
  EXPECT_LT(first(Op::StepCallback, 0x23), first(Op::Smi, 0x23));
  EXPECT_LT(first(Op::StepCallback, 0x24), first(Op::Smi, 0x24));

  // A write's record: offset, length and the ones' complement of the word sum.
  for (const auto &step : Steps(0x23)) {
    uint32_t offset = Get32(step.record.data() + 4), length = Get32(step.record.data() + 8);
    const uint8_t *data = Flash().Data() + offset;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length / 4; ++i) sum += Get32(data + 4 * i);
    ASSERT_EQ(Get32(step.record.data() + 12), ~sum) << std::hex << offset;
  }
  // 4096 bytes of 0xFF: 1024 words of 0xFFFFFFFF sum to 0xFFFFFC00.
  auto writes = Steps(0x23);
  auto it = std::find_if(writes.begin(), writes.end(),
                         [](const auto &s) { return Get32(s.record.data() + 4) == 0x510000; });
  ASSERT_NE(it, writes.end());
  EXPECT_EQ(Get32(it->record.data() + 8), 4096u);
  EXPECT_EQ(Get32(it->record.data() + 12), 0x000003FFu);
}

TEST_F(FlashTransport, WithoutAHookNothingIsNotified) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  EXPECT_TRUE(Board().stepCallbacks.empty());
}

TEST_F(FlashTransport, TheFirmwaresBuffersAreUsedWhereItNamesThem) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule, kSetFtm), 0u);
  EXPECT_TRUE(Board().allocator.Live().empty());
  EXPECT_EQ(Board().log.Count(Op::Alloc), 2u);  // the record-store scratch buffer, per call
  EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
  ASSERT_GT(Commands().Count(FlashService::kWrite), 0u);
  for (const auto &r : Commands().Of(FlashService::kWrite)) ASSERT_EQ(r.dataBuffer, FirmwareBuffers::kFlashData);
  ASSERT_EQ(Variables().requests.size(), 1u);
}

TEST_F(FlashTransport, WithoutQbfhTheLibraryAllocatesAndKeepsOnlyTheSecureLoadBuffers) {
  Acpi().RemoveName("QBFH");
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(CheckAndUpdate(capsule), 0u);
  // Kept until unload: capability, load request, image window, verify request.
  std::vector<uint32_t> sizes;
  for (const auto &[physical, size] : LiveAllocations()) sizes.push_back(size);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uint32_t>{256, 256, 512, 0x10000}));
  EXPECT_EQ(LiveMappings(), LiveAllocations());
  // The data buffer and request block were allocated per call and freed again.
  size_t dataBuffers = 0;
  for (const auto &a : Board().log.Filter(Op::Alloc)) dataBuffers += a.width == 0x20000;
  EXPECT_EQ(dataBuffers, 2u);
  EXPECT_GT(Commands().Count(FlashService::kWrite), 0u);
  EXPECT_NE(Commands().requests.back().dataBuffer, FirmwareBuffers::kFlashData);
}

// A Name object counts only when its value lies inside the DSDT; a DSDT too
// short to hold one has none. Either way the library allocates its own buffers.
TEST_F(FlashTransport, DsdtNamesAreReadOnlyInsideTheTable) {
  struct Case {
    const char *what;
    int32_t lengthChange;  // against the real length; 0: the length is set absolutely
    uint32_t length;
  };
  const Case cases[] = {
      {"value cut by the table end", -1, 0},
      {"value ends the table", 0, 0},
      {"header only", 0, 36},
      {"shorter than one object", 0, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    // QBFH last in the DSDT, so the table end can cut through it.
    Acpi().RemoveName("QBFH");
    Acpi().SetName("QBFH", static_cast<uint32_t>(FirmwareBuffers::kFlashBufferTable));
    uint32_t real = Acpi().DsdtLength();
    Acpi().Edit().dsdtLengthOverride = c.length ? c.length : real + c.lengthChange;
    Acpi().Rebuild();
    std::vector<uint8_t> capsule = Capsule();
    ASSERT_EQ(Check(capsule), 0u) << Message();
    bool found = c.lengthChange == 0 && c.length == 0;
    EXPECT_EQ(LiveAllocations().size(), found ? 0u : 4u);
    for (const auto &a : Board().log.Filter(Op::Map))
      if (a.address == sim::AcpiTables::kDsdt && a.width != 36) {
        EXPECT_EQ(a.width, c.length ? c.length : real + c.lengthChange);
      }
  }
}

// Fails each mapping and each allocation of the setup in turn: every one gives
// 0x80000020 and leaves nothing of that call behind, the secure-load buffers it made
// included; the next call sets everything up afresh and works.
TEST_F(FlashTransport, FaultSweepOverTheSetup) {
  for (bool firmwareTable : {true, false}) {
    SCOPED_TRACE(firmwareTable ? "with QBFH" : "without QBFH");
    auto freshBoard = [&] {
      FreshBoard();
      if (!firmwareTable) Acpi().RemoveName("QBFH");
      Reload();
    };
    // How many mappings and allocations the setup makes before its first SMI.
    freshBoard();
    std::vector<uint8_t> capsule = Capsule();
    ASSERT_EQ(Check(capsule), 0u);
    size_t mappings = 0, allocations = 0;
    for (const auto &a : Board().log.Entries()) {
      if (a.op == Op::Smi) break;
      mappings += a.op == Op::Map;
      allocations += a.op == Op::Alloc;
    }
    EXPECT_EQ(mappings, firmwareTable ? 11u : 10u);
    EXPECT_EQ(allocations, firmwareTable ? 0u : 6u);
    // Of those, the lookup of the table and the secure-load buffers, made once per load:
    // the DSDT header, the DSDT, the table itself when there is one, the four buffers.
    const size_t perCallMappings = mappings - (firmwareTable ? 7u : 6u);
    const size_t perCallAllocations = firmwareTable ? 0u : 2u;
    // Mappings a call made before its first SMI, from the log entry `from` on.
    auto mappingsBeforeSmi = [&](size_t from) {
      size_t n = 0;
      const auto &entries = Board().log.Entries();
      for (size_t i = from; i < entries.size() && entries[i].op != Op::Smi; ++i)
        n += entries[i].op == Op::Map;
      return n;
    };

    // secureLoadKept: an earlier call of this load set the secure-load buffers up.
    auto expectSetupFailure = [&](const std::string &what, bool secureLoadKept) {
      SCOPED_TRACE(what);
      capsule = Capsule();
      size_t failedCall = Board().log.Entries().size();
      EXPECT_EQ(Check(capsule), 0x80000020u);
      EXPECT_EQ(Message(), "Driver shell error.");
      for (size_t i = failedCall; i < Board().log.Entries().size(); ++i)
        EXPECT_NE(Board().log.Entries()[i].op, Op::Smi);
      auto live = LiveMappings();
      if (firmwareTable) {
        EXPECT_EQ(live, secureLoadKept ? KeptFirmwareMappings() : decltype(live){});
        EXPECT_TRUE(Board().allocator.Live().empty());
      } else {
        EXPECT_EQ(live, LiveAllocations());
        EXPECT_EQ(live.size(), secureLoadKept ? 4u : 0u);
      }
      // The next call tries again, sets up afresh what the failed one gave back, and works.
      Board().memory.ClearFaults();
      Board().allocator.ClearFaults();
      size_t nextCall = Board().log.Entries().size();
      EXPECT_EQ(Check(capsule), 0u) << Message();
      EXPECT_EQ(mappingsBeforeSmi(nextCall), secureLoadKept ? perCallMappings : mappings);
    };
    for (size_t n = 1; n <= mappings; ++n) {
      freshBoard();
      Board().memory.FailMappingNumber(n);
      expectSetupFailure("first call, mapping " + std::to_string(n), false);
    }
    for (size_t n = 1; n <= allocations; ++n) {
      freshBoard();
      Board().allocator.FailAllocationNumber(n);
      expectSetupFailure("first call, allocation " + std::to_string(n), false);
    }
    // Once a call has set them up, a later call that fails keeps them: that call did not
    // make them. Its own are the two windows, the data buffer and the request block.
    for (size_t n = 1; n <= perCallMappings; ++n) {
      freshBoard();
      capsule = Capsule();
      ASSERT_EQ(Check(capsule), 0u);
      Board().memory.FailMappingNumber(n);
      expectSetupFailure("later call, mapping " + std::to_string(n), true);
    }
    for (size_t n = 1; n <= perCallAllocations; ++n) {
      freshBoard();
      capsule = Capsule();
      ASSERT_EQ(Check(capsule), 0u);
      Board().allocator.FailAllocationNumber(n);
      expectSetupFailure("later call, allocation " + std::to_string(n), true);
    }
  }
}

TEST_F(FlashTransport, FtmActiveFlagIsSetThroughTheVariableService) {
  std::vector<uint8_t> capsule = Capsule();
  ASSERT_EQ(Check(capsule, kSetFtm), 0u);
  EXPECT_TRUE(Variables().requests.empty());  // never in a check call
  ASSERT_EQ(Update(capsule, kSetFtm), 0u);
  ASSERT_EQ(Variables().requests.size(), 1u);
  const auto &request = Variables().requests[0];
  EXPECT_EQ(request.commandWord, 0x3EFu);
  EXPECT_EQ(request.name, u"FTMActiveFlag");
  EXPECT_EQ(request.attributes, 7u);
  EXPECT_EQ(request.size, 1u);
  const sim::Variable *flag = Board().Get<sim::VariableStore>().Find(sim::guids::kFtm, u"FTMActiveFlag");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->data, std::vector<uint8_t>{1});
  EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
}

TEST_F(FlashTransport, VariableServiceAnswersNeverChangeTheResult) {
  struct Case {
    const char *what;
    sim::VariableService::Answer answer;
    bool removeQnvm;
  };
  const Case cases[] = {
      {"error", sim::VariableService::Answer::Error, false},
      {"no acknowledge", sim::VariableService::Answer::NoAcknowledge, false},
      {"allocated buffers", sim::VariableService::Answer::Acknowledge, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreshBoard();
    Variables().config.answer = c.answer;
    if (c.removeQnvm) Acpi().RemoveName("QNVM");
    std::vector<uint8_t> capsule = Capsule();
    EXPECT_EQ(CheckAndUpdate(capsule, kSetFtm), 0u);
    EXPECT_EQ(Message(), "BIOS update successfully completed. ");
    ASSERT_EQ(Variables().requests.size(), 1u);
    bool stored = Board().Get<sim::VariableStore>().Find(sim::guids::kFtm, u"FTMActiveFlag") != nullptr;
    EXPECT_EQ(stored, c.answer == sim::VariableService::Answer::Acknowledge);
    EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
    EXPECT_TRUE(Board().allocator.Live().empty());
  }
}

// The variable service's own mappings and allocations fail one by one: the update
// still succeeds, the flag is not set, and nothing of the service is left.
TEST_F(FlashTransport, FaultSweepOverTheVariableService) {
  for (bool firmwareTable : {true, false}) {
    SCOPED_TRACE(firmwareTable ? "with QNVM" : "without QNVM");
    for (size_t n = 1;; ++n) {
      FreshBoard();
      if (!firmwareTable) Acpi().RemoveName("QNVM");
      Reload();
      std::vector<uint8_t> capsule = Capsule();
      ASSERT_EQ(Check(capsule), 0u);
      // Everything up to the variable service: the update without the flag.
      size_t maps = 0, allocs = 0;
      {
        std::vector<uint8_t> copy = capsule;
        uint64_t m0 = Board().memory.MappingsMade(), a0 = Board().allocator.AllocationsMade();
        ASSERT_EQ(Update(copy), 0u);
        maps = Board().memory.MappingsMade() - m0;
        allocs = Board().allocator.AllocationsMade() - a0;
      }
      size_t serviceMaps = firmwareTable ? 7 : 6;  // table and DSDT lookups, four buffers
      size_t serviceAllocs = firmwareTable ? 0 : 4;
      if (n > serviceMaps + serviceAllocs) break;
      SCOPED_TRACE(n);
      if (n <= serviceMaps)
        Board().memory.FailMappingNumber(maps + n);
      else
        Board().allocator.FailAllocationNumber(allocs + (n - serviceMaps));
      EXPECT_EQ(Update(capsule, kSetFtm), 0u);
      EXPECT_TRUE(Variables().requests.empty());
      EXPECT_EQ(LiveMappings(), KeptFirmwareMappings());
      EXPECT_TRUE(Board().allocator.Live().empty());
    }
  }
}

}  // namespace
}  // namespace flashtest
