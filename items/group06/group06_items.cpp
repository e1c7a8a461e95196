// Group 0x06: the hardware-monitor readings (three temperatures, two fan speeds, five
// voltages), each a read-only item whose value is the measured quantity itself.
#include "framework/item_modules.h"
#include "items/group06/sensor_items.h"

namespace framework {
namespace {

// Minimum-speed settings of the two fans: bytes of the fan setup variable.
constexpr uint32_t kCpuFanMinimumSetting = 7;
constexpr uint32_t kChassisFanMinimumSetting = 31;

// id, name, flags, defaultValue, minimum, step, count, options, lowLimit, highLimit
// (the fan constructors replace minimum with the fan's own; the limits stay)
constexpr StepEntry kGroup06[] = {
    Item<C_GROUP_HEADER_ITEM>({0x060600A0, nullptr, ITEM_FLAG_40000000, 3, 0, 0, 0, nullptr, 0, 0}),
    Item<C_TEMPERATURE_SENSOR_ITEM>(
        {0x06030012, "CPU", ITEM_FLAG_READING, 750, 350, 1, 701, nullptr, 350, 1050}),
    Item<C_TEMPERATURE_SENSOR_ITEM>(
        {0x06030015, "CPU Package", ITEM_FLAG_READING, 1500, 350, 1, 1451, nullptr, 350, 1800}),
    Item<C_TEMPERATURE_SENSOR_ITEM>(
        {0x06030014, "MotherBoard", ITEM_FLAG_READING, 600, 350, 1, 551, nullptr, 350, 900}),
    Item<C_FAN_SPEED_SENSOR_ITEM, kCpuFanMinimumSetting>(
        {0x06040013, "CPU Fan", ITEM_FLAG_READING, 0, 200, 1, 7001, nullptr, 200, 7200}),
    Item<C_FAN_SPEED_SENSOR_ITEM, kChassisFanMinimumSetting>(
        {0x06040073, "Chassis Fan", ITEM_FLAG_READING, 0, 200, 1, 7001, nullptr, 200, 7200}),
    Item<C_VOLTAGE_SENSOR_ITEM>(
        {0x06020011, "CPU Core Voltage", ITEM_FLAG_READING, 0, 0, 1, 1701, nullptr, 0, 1700}),
    Item<C_VOLTAGE_SENSOR_ITEM>(
        {0x06020061, "+12V", ITEM_FLAG_READING, 0, 10800, 1, 2401, nullptr, 10800, 13200}),
    Item<C_VOLTAGE_SENSOR_ITEM>(
        {0x06020062, "+5V", ITEM_FLAG_READING, 0, 4500, 1, 1001, nullptr, 4500, 5500}),
    Item<C_VOLTAGE_SENSOR_ITEM>(
        {0x06020063, "+3.3V", ITEM_FLAG_READING, 0, 2970, 1, 661, nullptr, 2970, 3630}),
    Item<C_VOLTAGE_SENSOR_ITEM>(
        {0x06020064, "DRAM Voltage", ITEM_FLAG_READING, 0, 1000, 1, 1001, nullptr, 1000, 2000}),
};

C_ITEM *g_group06Slots[CountOf(kGroup06)];

}  // namespace

Step Group06FirstStep() { return FirstModuleStep<kGroup06, g_group06Slots>(); }

}  // namespace framework
