// Names and vendor GUIDs of the firmware variables the plug-in reads and writes.
// Names are zero-terminated arrays of 16-bit characters; GUIDs are 16 bytes in the
// standard binary layout (32-bit, 16-bit, 16-bit little-endian, then 8 bytes).
#pragma once
#include <stdint.h>

namespace firmware {

// A variable name as constant data: the characters of an ASCII literal widened to 16 bits,
// with the terminator.
template <uint32_t N>
struct VariableName {
  uint16_t units[N];
};

template <uint32_t N>
constexpr VariableName<N> MakeVariableName(const char (&text)[N]) {
  VariableName<N> name{};
  for (uint32_t i = 0; i < N; ++i) name.units[i] = static_cast<uint8_t>(text[i]);
  return name;
}

inline constexpr auto kSetupName = MakeVariableName("Setup");
inline constexpr auto kFanSetupName = MakeVariableName("ZorvQuilloSetupData");
inline constexpr auto kFanSetupFeaturesName = MakeVariableName("ZorvFanSetupFeatures");
inline constexpr auto kLedSetupName = MakeVariableName("SetupLedData");
inline constexpr auto kOcmrSettingsName = MakeVariableName("VARSTORE_OCMR_SETTINGS_NAME");
inline constexpr auto kOcmrApDataName = MakeVariableName("VARSTORE_OCMR_SETTINGS_AP_DATA_NAME");
inline constexpr auto kOsIndicationsName = MakeVariableName("OsIndications");
inline constexpr auto kCpuSetupName = MakeVariableName("CpuSetup");
inline constexpr auto kPchSetupName = MakeVariableName("PchSetup");
inline constexpr auto kSaSetupName = MakeVariableName("SaSetup");

// {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}: "Setup", "ZorvQuilloSetupData",
// "ZorvFanSetupFeatures", "SetupLedData".
inline constexpr uint8_t kSetupGuid[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                           0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
// {A3A3B874-7636-4182-BA1E-F52C584494E3}: the two OCMR variables.
inline constexpr uint8_t kOcmrGuid[16] = {0x74, 0xB8, 0xA3, 0xA3, 0x36, 0x76, 0x82, 0x41,
                                          0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3};
// {8BE4DF61-93CA-11D2-AA0D-00E098032B8C}: the UEFI global variables ("OsIndications").
inline constexpr uint8_t kGlobalVariableGuid[16] = {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11,
                                                    0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C};
// {B08F97FF-E6E8-4193-A997-5E9E9B0ADB32}: "CpuSetup".
inline constexpr uint8_t kCpuSetupGuid[16] = {0xFF, 0x97, 0x8F, 0xB0, 0xE8, 0xE6, 0x93, 0x41,
                                              0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32};
// {4570B7F1-ADE8-4943-8DC3-406472842384}: "PchSetup".
inline constexpr uint8_t kPchSetupGuid[16] = {0xF1, 0xB7, 0x70, 0x45, 0xE8, 0xAD, 0x43, 0x49,
                                              0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84};
// {72C5E28C-7783-43A1-8767-FAD73FCCAFA4}: "SaSetup".
inline constexpr uint8_t kSaSetupGuid[16] = {0x8C, 0xE2, 0xC5, 0x72, 0x83, 0x77, 0xA1, 0x43,
                                             0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4};

}  // namespace firmware
