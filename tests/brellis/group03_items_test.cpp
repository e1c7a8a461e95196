// Group 0x03 as a whole: its registration trace on the default board, what its load reads,
// and the processors and chipsets on which constructors withdraw their items.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sim/firmware/pci_space.h"
#include "tests/brellis/cpu_items_fixture.h"

namespace cputest {
namespace {

// The registered steps in module order, with their names (the header has none).
const std::vector<std::pair<uint32_t, const char *>> kRegistered = {
    {0x030600A0, nullptr},
    {0x03010011, "BCLK Frequency"},
    {0x03010060, "CPU Graphics Frequency"},
    {0x030600F0, "Physical performance core select"},
    {0x030600F5, "Physical efficient core select"},
    {0x030600F9, "Default Performance Core Ratio"},
    {0x03060013, "Performance Core Ratio"},
    {0x03060015, "Efficient Core Ratio"},
    {0x030600FD, "CPU Cache Ratio"},
    {0x03060F0A, "AVX Offset"},
    {0x030D0012, "Global Core SVID Voltage"},
    {0x030D0022, "CPU System Agent Voltage"},
    {0x030D0026, "CPU L2 Voltage"},
    {0x030D0028, "Cache SVID Voltage"},
    {0x03020027, "Actual VRM Core Voltage"},
    {0x03020019, "DRAM Voltage"},
    {0x03020034, "CPU Input Voltage"},
    {0x03020035, "CPU 1.8V Small Rail"},
    {0x03020036, "PLL Termination Voltage"},
    {0x03020037, "PCH Core Voltage"},
    {0x03020038, "PCH 1.05V Primary Voltage"},
    {0x03020039, "PCH 1.8V Primary Voltage"},
    {0x03020061, "CPU Graphics Voltage"},
};

class Group03 : public CpuItems {
 protected:
  // The registration traces of group 0x03 items, in order.
  std::vector<std::string> RegistrationTraces() {
    std::vector<std::string> out;
    for (const auto &t : Traces())
      if ((t.rfind("to initialize item 03", 0) == 0 || t.rfind("register item 03", 0) == 0 ||
           t.rfind("register internal item 03", 0) == 0))
        out.push_back(t);
    return out;
  }
};

TEST_F(Group03, RegistersAllTwentyThreeItemsInOrderOnTheDefaultBoard) {
  Load();
  std::vector<std::string> expected;
  for (const auto &[id, name] : kRegistered) {
    expected.push_back(support::TraceLine("to initialize item %08X\r\n", id));
    expected.push_back(support::TraceLine("register item %08X\r\n", id));
  }
  // Support objects are built silently between the header and the first setting.
  EXPECT_EQ(RegistrationTraces(), expected);
  std::vector<std::pair<uint32_t, std::string>> registered;
  for (const auto &item : Items()) {
    ItemDescriptor d = item.Info();
    if (d.id >> 24 == 0x03) registered.emplace_back(d.id, d.name ? d.name : "");
  }
  ASSERT_EQ(registered.size(), kRegistered.size());
  for (size_t i = 0; i < registered.size(); ++i) {
    EXPECT_EQ(registered[i].first, kRegistered[i].first);
    EXPECT_EQ(registered[i].second, kRegistered[i].second ? kRegistered[i].second : "");
  }
}

TEST_F(Group03, LoadReadsTheProcessorDataAndQueriesTheMailboxInOrder) {
  Load();
  // The load-time variable reads of group 0x03: core counts, then the lowest efficient
  // ratio (the L2 item's core count comes from the support object's cache).
  std::vector<uint32_t> apReads;
  for (const auto &r : Firmware().Requests())
    if (r.name == u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME") apReads.push_back(r.fieldOffset);
  EXPECT_EQ(apReads, (std::vector<uint32_t>{0, 1, 11}));
  std::vector<std::pair<uint8_t, uint8_t>> commands;
  for (const auto &c : Oc().Commands()) commands.emplace_back(c.code, c.domain);
  // Turbo ratio items: core capabilities; ring item: ring capabilities; AVX item: its word.
  EXPECT_EQ(commands,
            (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, 0}, {0x01, 0}, {0x01, 2}, {0x1A, 0}}));
  // MSRs the constructors read, in order (the turbo items, then the ring item).
  std::vector<uint64_t> msrs;
  for (const auto &a : Board().log.Filter(sim::Op::MsrRead))
    if (a.address != 0x150) msrs.push_back(a.address);
  const std::vector<uint64_t> expected = {0xCE, 0x194, 0x1A0, 0xCE, 0x194, 0x1A0, 0x194};
  ASSERT_GE(msrs.size(), expected.size());
  EXPECT_EQ(std::vector<uint64_t>(msrs.begin(), msrs.begin() + expected.size()), expected);
  EXPECT_EQ(Board().log.Count(sim::Op::MsrWrite) - Oc().Commands().size(), 0u);
}

TEST_F(Group03, WithdrawnItemsByProcessorAndChipset) {
  struct Case {
    const char *name;
    std::function<void()> change;
    std::set<uint32_t> withdrawn;
  };
  auto pci = [this]() -> sim::PciConfigSpace & { return Board().Get<sim::PciConfigSpace>(); };
  const Case cases[] = {
      {"no efficient cores", [&] { SetApData(1, 0); }, {0x030D0026}},
      {"graphics of another vendor",
       [&] { pci().Write16(0, 2, 0, 0, 0x1002); },
       {0x03010060, 0x03020061}},
      {"ring overclocking not allowed",
       [&] { Oc().domains[2].capabilities &= ~0x100u; },
       {0x030600FD}},
      {"capabilities unreadable", [&] { Oc().AnswerWith(0x01, 0x01); }, {0x030600FD}},
      // IGD_OR_OGD 0 withdraws the graphics load-line item of group 0x0E.
      {"graphics VGA disabled in the host bridge",
       [&] { pci().Write32(0, 0, 0, 0x50, sim::PciConfigSpace::kDefaultGgc | 0x2); },
       {0x0E08002A}},
      {"graphics device disabled in the host bridge",
       [&] { pci().Write32(0, 0, 0, 0x54, sim::PciConfigSpace::kDefaultDeven & ~0x10u); },
       {0x0E08002A}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::InstallDefaultBoard(Board());
    c.change();
    Load();
    std::set<uint32_t> ids;
    for (uint32_t id : RegisteredIds()) ids.insert(id);
    for (const auto &[id, name] : kRegistered) {
      EXPECT_EQ(ids.count(id), c.withdrawn.count(id) ? 0u : 1u) << std::hex << id;
      EXPECT_EQ(Traced(support::TraceLine("register internal item %08X\n", id)),
                c.withdrawn.count(id) == 1)
          << std::hex << id;
    }
    for (uint32_t id : c.withdrawn) EXPECT_EQ(ids.count(id), 0u) << std::hex << id;
    EXPECT_EQ(ids.count(0x0E080020), 1u);  // the core load-line item stays
    Unload();
  }
}

TEST_F(Group03, ProcessorWithoutEfficientCoresStillOffersTheEfficientSelectWithNoCores) {
  SetApData(1, 0);
  Load();
  EXPECT_EQ(Item(kECoreSelect).Info().count, 0u);
  EXPECT_EQ(Item(kPCoreSelect).Info().count, 8u);
}

}  // namespace
}  // namespace cputest
