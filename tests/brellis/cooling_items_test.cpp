// The sensor, fan-control and watchdog groups together: their registration in module order,
// and every item that needs the Global Lock answering -1 without touching the Super I/O when
// it cannot be had (host threads on the Super I/O: shared_device_threads_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/brellis/cooling_fixture.h"

namespace {

using cooling::CoolingTest;

using CoolingItems = CoolingTest;

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

TEST_F(CoolingItems, GroupsRegisterInModuleOrderWithTheirTraces) {
  Load();
  const std::vector<uint32_t> group04 = {0x040600A0, 0x04070010, 0x04070070, 0x04060018,
                                         0x04070078, 0x040D007D, 0x040D002B, 0x0406002C};
  const std::vector<uint32_t> group06 = {0x060600A0, 0x06030012, 0x06030015, 0x06030014,
                                         0x06040013, 0x06040073, 0x06020011, 0x06020061,
                                         0x06020062, 0x06020063, 0x06020064};
  const std::vector<uint32_t> group11 = {0x110600A0, 0x11060007};
  std::vector<uint32_t> ids = RegisteredIds();
  for (const auto *group : {&group04, &group06, &group11}) {
    auto at = std::search(ids.begin(), ids.end(), group->begin(), group->end());
    EXPECT_NE(at, ids.end()) << "group " << std::hex << (group->front() >> 24);
  }
  auto position = [&](uint32_t id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(position(0x0406002C), position(0x060600A0));  // 0x04 before 0x06
  EXPECT_LT(position(0x100600A0), position(0x110600A0));  // 0x10 before 0x11
  EXPECT_LT(position(0x11060007), position(0x13060050));  // 0x11 before 0x13

  // Each item's two traces; the source lists are built without any.
  const auto &t = Traces();
  for (const auto *group : {&group04, &group06, &group11})
    for (uint32_t id : *group) {
      auto begin = std::find(t.begin(), t.end(), "to initialize item " + Hex8(id) + "\r\n");
      auto done = std::find(t.begin(), t.end(), "register item " + Hex8(id) + "\r\n");
      EXPECT_TRUE(begin != t.end() && done != t.end() && begin < done) << Hex8(id);
    }
  for (uint32_t id = 0x04070080; id <= 0x0407008F; ++id)
    for (const auto &line : t) EXPECT_EQ(line.find(Hex8(id)), std::string::npos) << line;
}

// Every callback that needs the Global Lock, with the firmware holding it for good: -1, no
// Super I/O, monitor or window port touched, no firmware call, and the multi-source list
// stored all the same.
TEST_F(CoolingItems, WithoutTheGlobalLockNothingIsTouchedAndTheAnswerIsMinusOne) {
  struct Call {
    uint32_t id;
    bool set;
    std::vector<uint8_t> data;  // a data block, when the item takes one
  };
  const std::vector<Call> calls = {
      {0x06030012, false, {}},
      {0x06030015, false, {}},
      {0x06030014, false, {}},
      {0x06040013, false, {}},
      {0x06040073, false, {}},
      {0x06020011, false, {}},
      {0x06020061, false, {}},
      {0x06020062, false, {}},
      {0x06020063, false, {}},
      {0x06020064, false, {}},
      {0x04060018, false, {}},
      {0x04070078, false, {}},
      {0x040D007D, true, {0, 1}},
      {0x040D002B, true, Words({1, 0x06030012, 0x06030014, 0xFFFFFFFF})},
      {0x0406002C, true, {}},
  };
  LoadFresh();
  Agent().HoldForever();
  const uint16_t pm1a = Board().Get<sim::Pm1aEventBlock>().Base();
  for (const auto &c : calls) {
    SCOPED_TRACE(Hex8(c.id));
    ClearLog();
    std::vector<uint8_t> data = c.data;
    ItemStatus s = data.empty() ? (c.set ? Set(c.id, 0x41, OPERATION_SAVE) : Get(c.id, 0xDEAD))
                                : SetData(c.id, data, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(s.result, RESULT_NO_ANSWER);
    if (!c.set) {
      EXPECT_EQ(s.value, 0xDEADu);
    }
    // The lock's own polls of the PM1a event block are the only port accesses.
    for (const auto &a : Board().log.Entries()) {
      if (a.op == sim::Op::PortRead || a.op == sim::Op::PortWrite) {
        EXPECT_TRUE(a.address >= pm1a && a.address < pm1a + 4u) << sim::AccessLog::Describe(a);
      }
    }
    EXPECT_TRUE(Mailbox().Requests().empty());
    EXPECT_GE(Board().log.Count(sim::Op::Sleep), 1000u);
  }
  // The source list was kept though the fan could not be programmed.
  Agent().Release();
  std::vector<uint8_t> back(64, 0xCC);
  auto g = GetData(0x040D002B, 1, back, 64);
  EXPECT_EQ(g.dataSize, 8u);
  EXPECT_EQ(WordAt(back, 0), 0x06030012u);
}

}  // namespace
