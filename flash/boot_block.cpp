#include "flash/boot_block.h"

#include "flash/result_codes.h"

namespace flash {
namespace {

constexpr uint32_t kModelOffset = 0x0E;
constexpr uint32_t kCustomerOffset = 0x4A;
constexpr uint32_t kProjectOffset = 0x6A;
// Compiled in beside (not taken from) the exported identity, with the same texts.
const char kExpectedModel[] = "KESTA-Q710R-LX-M2";
const char kExpectedCustomer[] = "ZORV";
const char kExpectedProject[5] = {'K', '3', '0', '6', '8'};

// Byte for byte; a text's terminator is among the bytes, so a longer text differs.
bool Equal(const uint8_t *installed, const char *expected, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (installed[i] != static_cast<uint8_t>(expected[i])) return false;
  return true;
}

}  // namespace

uint32_t TestBootBlockIdentity(const uint8_t *block) {
  if (!Equal(block + kProjectOffset, kExpectedProject, sizeof kExpectedProject))
    return RESULT_WRONG_PROJECT;
  if (!Equal(block + kModelOffset, kExpectedModel, sizeof kExpectedModel)) return RESULT_WRONG_MODEL;
  if (!Equal(block + kCustomerOffset, kExpectedCustomer, sizeof kExpectedCustomer))
    return RESULT_WRONG_CUSTOMER;
  return RESULT_SUCCESS;
}

}  // namespace flash
