// The firmware's own flash and variable-service buffers in reserved RAM, announced in the DSDT as "QBFH" and "QNVM".
#pragma once
#include <cstdint>

namespace sim {

class Board;

class FirmwareBuffers {
 public:
  static constexpr uint64_t kBase = 0x7FC00000;  // firmware-reserved RAM
  static constexpr uint64_t kSize = 0x80000;
  // FlashBufferTable and what it names.
  static constexpr uint64_t kFlashBufferTable = kBase + 0x0000;
  static constexpr uint64_t kCapability = kBase + 0x1000;     // 512 bytes
  static constexpr uint64_t kLoadRequest = kBase + 0x2000;    // 256 bytes
  static constexpr uint64_t kVerifyRequest = kBase + 0x3000;  // 256 bytes
  static constexpr uint64_t kFlashRequest = kBase + 0x4000;   // 17 bytes
  static constexpr uint64_t kImageWindow = kBase + 0x10000;   // 64 KiB
  static constexpr uint64_t kFlashData = kBase + 0x20000;     // 128 KiB
  // VariableBufferTable and what it names.
  static constexpr uint64_t kVariableBufferTable = kBase + 0x0100;
  static constexpr uint64_t kVariableCommand = kBase + 0x5000;   // 128 bytes
  static constexpr uint64_t kVariableRequest = kBase + 0x5100;   // 128 bytes
  static constexpr uint64_t kVariableName = kBase + 0x6000;      // 512 bytes
  static constexpr uint64_t kVariableData = kBase + 0x40000;     // 128 KiB

  // Adds the region, fills both tables and names them in the DSDT.
  explicit FirmwareBuffers(Board &board);

 private:
  Board &board_;
};

}  // namespace sim
