#include "sim/flash/variable_service.h"

#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/firmware/variable_store.h"

namespace sim {
namespace {

constexpr uint32_t kNameBufferUnits = 256;
constexpr uint32_t kDataBufferSize = 0x20000;
constexpr uint8_t kWriteVariable = 3;

}  // namespace

VariableService::VariableService(Board &board) : board_(board) {
  board_.smi->On(0xEF, [this](uint32_t r[7]) { return Handle(r); });
  board_.recordDroppers.push_back([this] { requests.clear(); });
}

std::string VariableService::Handle(uint32_t registers[7]) {
  PhysicalMemory &m = board_.memory;
  uint8_t *command = m.At(registers[4], 0x1C);
  if (!command) return "variable service: no command block";
  Request r{};
  std::memcpy(&r.commandWord, command, 4);
  uint32_t requestAddress;
  std::memcpy(&requestAddress, command + 4, 4);
  const uint8_t *request = m.At(requestAddress, 0x20);
  uint8_t function = static_cast<uint8_t>(r.commandWord >> 8);
  uint8_t error = 0;
  if (!request || function != kWriteVariable) {
    error = 0x82;
  } else {
    std::memcpy(r.guid.data(), request, 16);
    uint32_t nameAddress, dataAddress;
    std::memcpy(&nameAddress, request + 0x10, 4);
    std::memcpy(&r.attributes, request + 0x14, 4);
    std::memcpy(&r.size, request + 0x18, 4);
    std::memcpy(&dataAddress, request + 0x1C, 4);
    const uint8_t *name = m.At(nameAddress, 2 * kNameBufferUnits);
    // An empty variable still needs a valid data address, since one byte is probed. A size above
    // 0x20000 counts as unreadable and ends in error 0x82.
    const uint8_t *data = r.size <= kDataBufferSize ? m.At(dataAddress, r.size ? r.size : 1) : nullptr;
    if (!name || !data) {
      error = 0x82;
    } else {
      // The name ends at the first zero unit or after 256 units, but all 512 bytes must be
      // readable even for a short name.
      for (uint32_t i = 0; i < kNameBufferUnits; ++i) {
        char16_t unit = static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
        if (unit == 0) break;
        r.name.push_back(unit);
      }
      r.data.assign(data, data + r.size);
    }
  }
  // Recorded before the answer is chosen, so failed and unacknowledged requests are listed too.
  requests.push_back(r);

  std::string text = "variable service write \"" + Narrow(r.name) + "\"";
  switch (config.answer) {
    case Answer::NoAcknowledge:
      return text + ": not acknowledged";
    case Answer::Error:
      error = config.errorCode;
      break;
    case Answer::Acknowledge:
      break;
  }
  if (error) {
    // Error 0x82 makes the word 0x00008200: the low byte becomes zero and the function number is
    // overwritten by the code.
    uint32_t word = static_cast<uint32_t>(error) << 8;
    std::memcpy(command, &word, 4);
    command[0x18] |= 1;
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", error);
    return text + ": error " + code;
  }
  board_.Get<VariableStore>().Set(r.guid, r.name, r.data, r.attributes);
  // Only the low byte is cleared, so a command word of 0x000003EF reads 0x00000300 afterwards.
  command[0] = 0;
  return text + ": stored";
}

}  // namespace sim
