/*
 * Raises an SMI by writing the command byte to the command port with seven register words
 * preloaded.
 */
#include "flash/software_smi.h"

#include "platform/ferrox.h"

namespace flash {

void RaiseSmi(uint8_t command, uint32_t word, uint32_t value) {
  uint32_t registers[7] = {0, 0, 0, 0, 0, 0, 0};
  // `word` is not checked and must be 0 to 6.
  registers[word] = value;
  SetPortValReg(kSmiCommandPort, command, 1, registers);
}

void RaiseSmiWithAddress(uint8_t command, uint64_t physical) {
  uint32_t registers[7] = {0, static_cast<uint32_t>(physical),
                           static_cast<uint32_t>(physical >> 32), 0, 0, 0, 0};
  SetPortValReg(kSmiCommandPort, command, 1, registers);
}

}  // namespace flash
