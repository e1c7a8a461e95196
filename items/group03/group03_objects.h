// The objects of group 0x03 reached through their item slots: the support objects that hold
// fields of the OCMR variables, and the core select items the ratio items read.
#pragma once
#include <stdint.h>

#include "items/shared/cross_group_state.h"

namespace cpu {

// Support object ids.
inline constexpr uint32_t kPerformanceCoreCountObject = 0x0300FF20;
inline constexpr uint32_t kEfficientCoreCountObject = 0x0300FF21;
inline constexpr uint32_t kLowestEfficientRatioObject = 0x0300FF23;
inline constexpr uint32_t kDefaultPerformanceRatioObjects[8] = {
    0x0300FF13, 0x0300FF14, 0x0300FF15, 0x0300FF16, 0x0300FF17, 0x0300FF19, 0x0300FF1A, 0x0300FF1B};
inline constexpr uint32_t kPerformanceRatioModeObject = 0x03FF0001;
inline constexpr uint32_t kPerformanceStoredRatioObject0 = 0x03FF0002;  // + core index
inline constexpr uint32_t kEfficientRatioModeObject = 0x03FF0011;
inline constexpr uint32_t kEfficientStoredRatioObject0 = 0x03FF0012;  // + core index
inline constexpr uint32_t kStoredGraphicsRatioObject = 0x03FF0050;

// Item ids the classes of the group test.
inline constexpr uint32_t kGraphicsRatioId = 0x03010060;
inline constexpr uint32_t kPerformanceCoreSelectId = 0x030600F0;
inline constexpr uint32_t kEfficientCoreSelectId = 0x030600F5;
inline constexpr uint32_t kDefaultPerformanceRatioId = 0x030600F9;
inline constexpr uint32_t kPerformanceRatioId = 0x03060013;
inline constexpr uint32_t kEfficientRatioId = 0x03060015;
inline constexpr uint32_t kRingRatioId = 0x030600FD;
inline constexpr uint32_t kAvxOffsetId = 0x03060F0A;
inline constexpr uint32_t kCoreVoltageId = 0x030D0012;
inline constexpr uint32_t kSystemAgentVoltageId = 0x030D0022;
inline constexpr uint32_t kL2VoltageId = 0x030D0026;
inline constexpr uint32_t kCacheVoltageId = 0x030D0028;

}  // namespace cpu
