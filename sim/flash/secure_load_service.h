// The firmware's secure-load SMIs: capability answer (0x1E), capsule upload (0x1D), verification
// (0x1F).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Board;

class SecureLoadService {
 public:
  static constexpr uint32_t kCapsuleSize = 0x1001000;

  struct Config {
    uint8_t capability[2] = {1, 1};       // both nonzero: secure flashing enforced
    std::optional<uint32_t> refuseChunk;  // 1 = the first chunk uploaded on this board
    bool refuseVerification = false;
    // The board's firmware verifies only what it would boot: this board's identity
    // block in the image's top megabyte and well-formed firmware volumes at the
    // layout's offsets. Tests of the library's own paths may turn that off.
    bool acceptAnything = false;
  };
  struct Upload {
    uint64_t window;
    uint32_t offset;
    uint32_t length;
    uint8_t statusIn;  // what the library left in the status byte
    bool accepted;
  };
  struct Verification {
    uint8_t mode;
    uint32_t value;
    uint32_t size;
    bool verified;
    std::string refusal;  // why the firmware refused the uploaded capsule, when it did
  };

  explicit SecureLoadService(Board &board);

  Config config;
  uint32_t capabilityQueries = 0;
  std::vector<Upload> uploads;
  std::vector<Verification> verifications;
  std::vector<uint8_t> capsule;  // the firmware's copy of what was uploaded

 private:
  static uint64_t Address(const uint32_t registers[7]);
  std::string Capability(uint32_t registers[7]);
  std::string Load(uint32_t registers[7]);
  std::string Verify(uint32_t registers[7]);
  // Empty when the uploaded capsule is an image this board would boot.
  std::string JudgeUploadedCapsule() const;
  Board &board_;
};

}  // namespace sim
