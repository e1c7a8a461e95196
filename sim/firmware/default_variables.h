// The default contents of every firmware variable the libraries read, as tables.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/firmware/guid.h"

namespace sim {

class VariableStore;

// One field of a default variable, little-endian.
struct FieldDefault {
  uint32_t offset;
  uint32_t size;  // 1, 2 or 4
  uint32_t value;
};

struct VariableDefault {
  Guid guid;
  std::u16string name;
  uint32_t size;  // bytes; everything not listed in fields is 0
  std::vector<FieldDefault> fields;
};

// The table of defaults (Setup, CpuSetup, PchSetup, SaSetup, the fan-setup variables,
// SetupLedData, the two OCMR variables, OsIndications).
const std::vector<VariableDefault> &DefaultVariables();
// The bytes of one default variable.
std::vector<uint8_t> DefaultContents(const VariableDefault &variable);
// Puts every default variable into the store (replacing what is there).
void InstallDefaultVariables(VariableStore &store);

}  // namespace sim
