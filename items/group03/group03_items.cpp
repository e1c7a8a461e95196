// Group 0x03, CPU overclocking: the group header, the support objects that hold fields of the
// two OCMR variables, then the ratio, internal voltage and regulator voltage items.
#include "firmware/ocmr_items.h"
#include "framework/item_modules.h"
#include "items/group03/group03_objects.h"
#include "items/group03/internal_voltage_items.h"
#include "items/group03/ratio_items.h"
#include "items/group03/regulator_voltage_items.h"

namespace framework {
namespace {

using namespace ocmr;

// The support objects come first: the constructors of the registered items read them.
// Registered rows: id, name, flags, defaultValue, minimum, step, count, options, lowLimit,
// highLimit.
constexpr StepEntry kGroup03[] = {
    Item<C_GROUP_HEADER_ITEM>({0x030600A0, nullptr, ITEM_FLAG_40000000, 0, 0, 0, 0, nullptr, 0, 0}),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 0>(0x0300FF13),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 1>(0x0300FF14),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 2>(0x0300FF15),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 3>(0x0300FF16),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 4>(0x0300FF17),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 5>(0x0300FF19),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 6>(0x0300FF1A),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApDefaultPerformanceRatios + 7>(0x0300FF1B),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApPerformanceCores>(0x0300FF20),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApEfficientCores>(0x0300FF21),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApUnread10>(0x0300FF22),
    SupportObject<C_OCMR_AP_DATA_ITEM, 1u, kApLowestEfficientRatio>(0x0300FF23),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceRatioMode>(0x03FF0001),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 0>(0x03FF0002),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 1>(0x03FF0003),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 2>(0x03FF0004),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 3>(0x03FF0005),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 4>(0x03FF0006),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 5>(0x03FF0007),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 6>(0x03FF0008),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kPerformanceTurboRatios + 7>(0x03FF0009),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientRatioMode>(0x03FF0011),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 0>(0x03FF0012),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 1>(0x03FF0013),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 2>(0x03FF0014),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 3>(0x03FF0015),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 4>(0x03FF0016),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 5>(0x03FF0017),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 6>(0x03FF0018),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kEfficientTurboRatios + 7>(0x03FF0019),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kGraphicsRatio>(0x03FF0050),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kVrmCoreVoltageBase>(0x03FF0090),
    SupportObject<C_OCMR_SETTINGS_ITEM, 1u, kUnreadSetting410>(0x03FF0020),
    Item<C_OCMR_ITEM_BCLK, 4u, kBclkFrequency>({0x03010011, "BCLK Frequency", ITEM_FLAG_40000000,
                                                6000, 0xFF009C40, 10, 49801, nullptr, 0, 0}),
    Item<GT_RATIO_ITEM>({0x03010060, "CPU Graphics Frequency", ITEM_FLAG_08000000, 0, 0x02000001, 1,
                         60, nullptr, 0, 0}),
    Item<C_CORE_SELECT_ITEM>({0x030600F0, "Physical performance core select", ITEM_FLAG_40000000, 0,
                              0, 0, 0, nullptr, 0, 0}),
    Item<C_CORE_SELECT_ITEM>({0x030600F5, "Physical efficient core select", ITEM_FLAG_40000000, 0,
                              0, 0, 0, nullptr, 0, 0}),
    Item<C_TURBO_RATIO_ITEM>({0x030600F9, "Default Performance Core Ratio", ITEM_FLAG_READING, 0, 8,
                              1, 76, nullptr, 0, 0}),
    Item<C_TURBO_RATIO_ITEM>(
        {0x03060013, "Performance Core Ratio", ITEM_FLAG_40000000, 0, 0, 1, 84, nullptr, 0, 0}),
    Item<C_TURBO_RATIO_ITEM>(
        {0x03060015, "Efficient Core Ratio", ITEM_FLAG_40000000, 0, 0, 1, 84, nullptr, 0, 0}),
    Item<C_RING_RATIO_ITEM>({0x030600FD, "CPU Cache Ratio", 0, 0, 8, 1, 76, nullptr, 0, 0}),
    Item<C_AVX_OFFSET_ITEM>(
        {0x03060F0A, "AVX Offset", ITEM_FLAG_08000000, 0, 0, 1, 31, nullptr, 0, 0}),
    Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {0x030D0012, "Global Core SVID Voltage", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {0x030D0022, "CPU System Agent Voltage", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {0x030D0026, "CPU L2 Voltage", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    Item<C_GROUP3_CPU_INTERNAL_VOLTAGE>(
        {0x030D0028, "Cache SVID Voltage", ITEM_FLAG_08000000, 0, 0, 0, 0, nullptr, 0, 0}),
    // Regulator voltages: VOLTAGE (variable size, offset, modeCommand1, modeCommand2,
    // voltageCommand), C_MISC_VOLTAGE (size, offset, slaveAddress, dataRegister),
    // C_GPIO_VOLTAGE (size, offset).
    Item<VOLTAGE, 1u, kVrmCoreVoltageBase, 0x1D, 0x1E, 0x14>({0x03020027, "Actual VRM Core Voltage",
                                                              ITEM_FLAG_08000000, 0, 60000, 500,
                                                              221, nullptr, 0, 0}),
    Item<C_MISC_VOLTAGE, 2u, kDramVoltage, 0x20, 3>(
        {0x03020019, "DRAM Voltage", ITEM_FLAG_08000000, 40, 0xFE0186A0, 500, 161, nullptr, 0, 0}),
    Item<C_MISC_VOLTAGE, 2u, kCpuInputVoltage, 0x20, 1>({0x03020034, "CPU Input Voltage",
                                                         ITEM_FLAG_08000000, 30, 0xFE0249F0, 1000,
                                                         61, nullptr, 0, 0}),
    Item<C_GPIO_VOLTAGE, 2u, kCpu18VSmallRail>({0x03020035, "CPU 1.8V Small Rail",
                                                ITEM_FLAG_08000000, 0, 0xFE02BF20, 10000, 2,
                                                nullptr, 0, 0}),
    Item<C_MISC_VOLTAGE, 2u, kPllTerminationVoltage, 0x20, 2>(
        {0x03020036, "PLL Termination Voltage", ITEM_FLAG_08000000, 25, 0xFE013880, 1000, 101,
         nullptr, 0, 0}),
    Item<C_GPIO_VOLTAGE, 2u, kPchCoreVoltage>({0x03020037, "PCH Core Voltage", ITEM_FLAG_08000000,
                                               0, 0xFE014050, 10000, 2, nullptr, 0, 0}),
    Item<C_GPIO_VOLTAGE, 2u, kPch105VPrimaryVoltage>({0x03020038, "PCH 1.05V Primary Voltage",
                                                      ITEM_FLAG_08000000, 0, 0xFE019A28, 10000, 2,
                                                      nullptr, 0, 0}),
    Item<C_GPIO_VOLTAGE, 2u, kPch18VPrimaryVoltage>({0x03020039, "PCH 1.8V Primary Voltage",
                                                     ITEM_FLAG_08000000, 0, 0xFE02BF20, 10000, 2,
                                                     nullptr, 0, 0}),
    Item<VOLTAGE, 1u, kGraphicsVoltageBase, 0x39, 0x3A, 0x32>({0x03020061, "CPU Graphics Voltage",
                                                               ITEM_FLAG_08000000, 0, 60000, 500,
                                                               221, nullptr, 0, 0}),
};

// Runs parallel to kGroup03: slot i belongs to row i, so the header has slot 0, the 33 support
// objects slots 1 to 33 and BCLK slot 34. The size comes from the table, so a new row gets its
// slot without a change here, and moving a row moves its slot too. Static storage starts out
// zeroed, so a slot reads as nullptr until an object is stored in it.
C_ITEM *g_group03Slots[CountOf(kGroup03)];

}  // namespace

// The table and its slots go in as template arguments, so the pairing is fixed at compile time and
// the caller passes nothing. Both have internal linkage, which makes this function the way for
// code outside this file to reach the module's steps.
Step Group03FirstStep() { return FirstModuleStep<kGroup03, g_group03Slots>(); }

}  // namespace framework

namespace cpu {

// Finds the row by id, then returns whatever its slot holds at that moment. 0x03FF0001, for
// example, matches at row 13 and gives slot 13. A listed id is no promise of an object: while the
// slot is empty the result is nullptr, just as for an unknown id, so callers must test it.
C_ITEM *Group03Object(uint32_t id) {
  // The scan has to be linear because the rows are ordered by construction needs, not by id:
  // 0x03FF0020 is followed by 0x03010011. The first match wins, so a second row with the same id
  // would never be found here.
  for (uint32_t i = 0; i < framework::CountOf(framework::kGroup03); ++i)
    if (framework::kGroup03[i].descriptor.id == id) return framework::g_group03Slots[i];
  // Ids have gaps, so a neighbouring number may not exist: 0x0300FF17 is followed by 0x0300FF19,
  // and asking for 0x0300FF18 ends here.
  return nullptr;
}

// Reads the object afresh on each call, through a local status record that starts zeroed, so
// GetItem sees operation 0, dataSize 0 and a null dataBuffer. Only the value is handed back; the
// result code is dropped. A return of 0 can therefore mean a missing object, a GetItem that left
// the value alone, or a true zero. A caller that must tell these apart needs Group03Object and a
// status record of its own.
uint32_t Group03ObjectValue(uint32_t id) {
  C_ITEM *object = Group03Object(id);
  if (object == nullptr) return 0;
  ItemStatus status = {};
  object->GetItem(&status);
  return status.value;
}

}  // namespace cpu
