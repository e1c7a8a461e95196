// Items bound to the two overclocking (OCMR) variables, and "BCLK Frequency".
// Item classes of later groups derive from C_OCMR_SETTINGS_ITEM or C_OCMR_AP_DATA_ITEM.
#pragma once
#include <stdint.h>

#include "firmware/nvram_item.h"

// The OCMR settings item: a C_NVRAM_ITEM on "VARSTORE_OCMR_SETTINGS_NAME" with the OCMR GUID.
class C_OCMR_SETTINGS_ITEM : public C_NVRAM_ITEM {
 public:
  C_OCMR_SETTINGS_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

// The OCMR AP data item: a C_NVRAM_ITEM on "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME" (what the
// firmware found about the processor; read only by its users).
class C_OCMR_AP_DATA_ITEM : public C_NVRAM_ITEM {
 public:
  C_OCMR_AP_DATA_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

// "BCLK Frequency": built as an OCMR settings item (size 4, offset 1 in group 0x03) but it
// never reads or writes the variable. GetItem and SetItem answer RESULT_DONE and leave
// value as the host passed it.
class C_OCMR_ITEM_BCLK : public C_OCMR_SETTINGS_ITEM {
 public:
  C_OCMR_ITEM_BCLK(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
  void GetItem(ItemStatus *status) override;
  void SetItem(ItemStatus *status) override;
};

// Fields of the OCMR settings variable that the items of all groups use (offset in bytes).
// clang-format off
namespace ocmr {
inline constexpr uint32_t kOverclockingMode = 0;          // 1 byte, "Vexa Overclocking"
inline constexpr uint32_t kBclkFrequency = 1;             // 4 bytes, never read or written
inline constexpr uint32_t kTurboProfile0 = 47;            // 1 byte, support object 0x0B24FF00
inline constexpr uint32_t kTurboProfile1 = 48;            // 1 byte, support object 0x0B24FF16
inline constexpr uint32_t kGraphicsRatio = 50;            // 1 byte
inline constexpr uint32_t kPerformanceRatioMode = 52;     // 1 byte
inline constexpr uint32_t kPerformanceTurboRatios = 53;   // 8 bytes, cores 0 to 7
inline constexpr uint32_t kEfficientRatioMode = 70;       // 1 byte
inline constexpr uint32_t kEfficientTurboRatios = 71;     // 8 bytes, cores 0 to 7
inline constexpr uint32_t kVrmCoreVoltageBase = 330;      // 1 byte
inline constexpr uint32_t kGraphicsVoltageBase = 348;     // never read or written
inline constexpr uint32_t kCpuInputVoltage = 378;         // 2 bytes, value plus one
inline constexpr uint32_t kCpu18VSmallRail = 388;         // 2 bytes, value plus one
inline constexpr uint32_t kPllTerminationVoltage = 390;   // 2 bytes, value plus one
inline constexpr uint32_t kDramVoltage = 398;             // 2 bytes, value plus one
inline constexpr uint32_t kUnreadSetting410 = 410;        // 1 byte, read by no item
inline constexpr uint32_t kPch105VPrimaryVoltage = 515;   // 2 bytes, value plus one
inline constexpr uint32_t kPchCoreVoltage = 517;          // 2 bytes, value plus one
inline constexpr uint32_t kPch18VPrimaryVoltage = 519;    // 2 bytes, value plus one
inline constexpr uint32_t kCpuLoadLine = 1182;            // 1 byte
inline constexpr uint32_t kGraphicsLoadLine = 1195;       // 1 byte

// Fields of the OCMR AP data variable (1 byte each).
inline constexpr uint32_t kApPerformanceCores = 0;
inline constexpr uint32_t kApEfficientCores = 1;
inline constexpr uint32_t kApDefaultPerformanceRatios = 2;  // 8 bytes, cores 0 to 7
inline constexpr uint32_t kApUnread10 = 10;
inline constexpr uint32_t kApLowestEfficientRatio = 11;
}  // namespace ocmr
// clang-format on
