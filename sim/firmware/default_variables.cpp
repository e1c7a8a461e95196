// Plausible contents of the board's firmware variables, as the firmware would leave them
// after loading its setup defaults. Offsets are those the libraries' items read; everything
// else is 0.
#include "sim/firmware/default_variables.h"

#include "sim/firmware/variable_store.h"

namespace sim {

const std::vector<VariableDefault> &DefaultVariables() {
  // clang-format off
  static const std::vector<VariableDefault> table = {
      // Board setup: the boot options of group 0x10 and the PCI Express power options of
      // group 0x0B.
      {guids::kSetup, u"Setup", 4096,
       {
           {1, 1, 0},     // Fast Boot: Disabled
           {81, 1, 1},    // PCI Express Native Power Management: Enabled
           {82, 1, 0},    // Native ASPM: Auto
           {3317, 1, 0},  // Boot mode after G3: Normal Boot
       }},
      {guids::kCpuSetup, u"CpuSetup", 512,
       {
           {10, 1, 1},  // Intel SpeedStep: Enabled
           {21, 1, 1},  // CPU C states: Enabled
           {76, 1, 8},  // Package C State Limit: Auto
       }},
      {guids::kPchSetup, u"PchSetup", 1536,
       {
           {83, 1, 0}, {84, 1, 0}, {85, 1, 0}, {86, 1, 0}, {87, 1, 0}, {88, 1, 0},  // Hot Plug 1-6
           {284, 1, 4},   // root port 0 ASPM: Auto
           {285, 1, 4},
           {286, 1, 4},
           {287, 1, 4},
           {1304, 1, 1},  // PCH DMI ASPM: Enabled
       }},
      {guids::kSaSetup, u"SaSetup", 1024,
       {
           {173, 1, 2},  // DMI Gen3 ASPM: L1
           {174, 1, 3},  // DMI ASPM: L0sL1
           {891, 1, 4},  // PEG 0 ASPM: Auto
           {892, 1, 4},
       }},
      // Fan setup: control modes at 0 and 24, minimum-speed settings at 7 and 31.
      {guids::kSetup, u"ZorvQuilloSetupData", 64,
       {
           {0, 1, 0},   // CPU fan control: automatic
           {7, 1, 1},   // CPU fan speed minimum: 200 rpm
           {24, 1, 0},  // system fan control: automatic
           {31, 1, 1},  // chassis fan speed minimum: 200 rpm
       }},
      {guids::kSetup, u"ZorvFanSetupFeatures", 16,
       {
           {0, 1, 1},  // fan 0 detected as a PWM fan
           {1, 1, 0},  // fan 1 detected as a DC fan
       }},
      {guids::kSetup, u"SetupLedData", 16,
       {
           {9, 1, 1},  // RGB LED switch: on
       }},
      // Overclocking settings as the firmware's defaults leave them: everything on auto.
      {guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_NAME", 1280,
       {
           {0, 1, 0},        // Vexa Overclocking: Auto
           {1, 4, 10000},    // BCLK frequency, 100.00 MHz
           {47, 1, 0},
           {48, 1, 0},
           {50, 1, 0},       // stored graphics ratio: auto
           {52, 1, 0},       // performance-core ratio mode: auto
           {53, 1, 0}, {54, 1, 0}, {55, 1, 0}, {56, 1, 0},  // stored P-core turbo ratios
           {57, 1, 0}, {58, 1, 0}, {59, 1, 0}, {60, 1, 0},
           {70, 1, 0},       // efficient-core ratio mode: auto
           {71, 1, 0}, {72, 1, 0}, {73, 1, 0}, {74, 1, 0},  // stored E-core turbo ratios
           {75, 1, 0}, {76, 1, 0}, {77, 1, 0}, {78, 1, 0},
           {330, 1, 0},      // base of the VRM core voltage settings
           {348, 1, 0},
           {378, 2, 0},      // CPU Input Voltage (value plus one; 0 = auto)
           {388, 2, 0},      // CPU 1.8V Small Rail
           {390, 2, 0},      // PLL Termination Voltage
           {398, 2, 0},      // DRAM Voltage
           {410, 1, 0},
           {515, 2, 0},      // PCH 1.05V Primary Voltage
           {517, 2, 0},      // PCH Core Voltage
           {519, 2, 0},      // PCH 1.8V Primary Voltage
           {1182, 1, 0},     // CPU load-line calibration: auto
           {1195, 1, 0},     // CPU graphics load-line calibration: auto
       }},
      // What the firmware found about the processor: 8 performance and 8 efficient cores.
      {guids::kOcmr, u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 32,
       {
           {0, 1, 8},   // performance cores
           {1, 1, 8},   // efficient cores
           {2, 1, 52}, {3, 1, 52}, {4, 1, 51}, {5, 1, 51},  // default P-core ratios 0-7
           {6, 1, 50}, {7, 1, 50}, {8, 1, 49}, {9, 1, 49},
           {10, 1, 39},  // not read by any item
           {11, 1, 8},   // lowest efficient-core ratio
       }},
      {guids::kGlobalVariable, u"OsIndications", 8, {{0, 4, 0}, {4, 4, 0}}},
  };
  // clang-format on
  return table;
}

std::vector<uint8_t> DefaultContents(const VariableDefault &variable) {
  std::vector<uint8_t> data(variable.size, 0);
  for (const auto &f : variable.fields)
    for (uint32_t i = 0; i < f.size && f.offset + i < data.size(); ++i)
      data[f.offset + i] = static_cast<uint8_t>(f.value >> (8 * i));
  return data;
}

void InstallDefaultVariables(VariableStore &store) {
  for (const auto &v : DefaultVariables()) store.Set(v.guid, v.name, DefaultContents(v));
}

}  // namespace sim
