#include "items/group04/fan_control_map.h"

#include "framework/item_module.h"

namespace fans {
namespace {

constexpr GpioReference kNoGpio{GPIO_KIND_PCH_PAD, 0, 0};

// label, controlBank, lowSpeedRole, gpioA, gpioB, lowSpeedEnable, gpioC; indexed by fan id
constexpr FanControlRecord kFanControlMap[] = {
    {"CPU Fan", 2, 0, kNoGpio, kNoGpio, 0, kNoGpio},
    {"Chassis Fan",
     1,
     1,
     {GPIO_KIND_SIO_PIN, 0, 50},
     {GPIO_KIND_PCH_PAD, 0x080B000D, 0},
     2,
     {GPIO_KIND_SIO_PIN, 0, 52}},
};
static_assert(framework::CountOf(kFanControlMap) == kFanCount, "one record per fan");

struct SourceSelectorRow {
  uint32_t sourceId;
  uint8_t selector;
};

// sourceId, selector
constexpr SourceSelectorRow kFanSourceSelectorMap[] = {
    {0x0406002C, 0x0B},  // "GPU Temperature", written by the host
    {0x0406002D, 0x0B},
    {0x06030012, 0x1C},  // "CPU"
    {0x06030014, 0x01},  // "MotherBoard"
    {0x06030015, 0x10},  // "CPU Package"
    {0x06030030, 0x07},
    {0x06030038, 0x03},
    {0x06030031, 0x0B},
    {0x06030032, 0x0B},
    {0x06030034, 0x0B},
    {0x06030036, 0x0B},
    {0x0603003A, 0x0B},
    {0x0603003B, 0x0B},
    {0x0603003C, 0x0B},
    {0x0603003D, 0x0B},
    {0x060300F3, 0x0B},
    {0x060300F4, 0x0B},
    {0x060300F5, 0x0B},
    {0x060300F6, 0x0B},
    // Known to the board but wired to no monitor input.
    {0x06030028, kNoSourceSelector},
};

}  // namespace

const FanControlRecord *FindFan(uint32_t fanId) {
  return fanId < kFanCount ? &kFanControlMap[fanId] : nullptr;
}

const FanControlRecord *FindLowSpeedFan() {
  for (const FanControlRecord &fan : kFanControlMap)
    if (fan.controlBank != 0 && fan.lowSpeedRole == 1) return &fan;
  return nullptr;
}

uint8_t SourceSelector(uint32_t sourceId) {
  for (const SourceSelectorRow &row : kFanSourceSelectorMap)
    if (row.sourceId == sourceId) return row.selector;
  return kNoSourceSelector;
}

}  // namespace fans
