// The firmware's SMM flash handler: begin (0x20), clear NVRAM (0x21), erase (0x22), write (0x23),
// end (0x24).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

class Board;
class SpiFlash;
struct Access;

class FlashService {
 public:
  static constexpr uint8_t kBegin = 0x20, kClearNvram = 0x21, kErase = 0x22, kWrite = 0x23,
                           kEnd = 0x24;
  static constexpr uint32_t kDataBufferSize = 0x20000;

  struct Config {
    // Blocks (by flash offset) the handler fails to erase or write: status stays
    // nonzero and the flash is left as it was.
    std::set<uint32_t> failEraseAt;
    std::set<uint32_t> failWriteAt;
    // Power is lost right after this many blocks have been written (counted from 1 over
    // every successful write command): the flash keeps what was written, onPowerLoss runs,
    // and from then on the handler takes no command.
    std::optional<uint32_t> powerLossAfterBlock;
  };
  struct Request {
    uint8_t command;
    uint32_t dataBuffer;
    uint32_t attribute;
    uint32_t offset;
    uint32_t length;
    uint8_t status;    // what the handler answered (erase and write only)
    bool clearNvText;  // clear NVRAM: the data buffer held "ClearNV"
  };

  FlashService(Board &board, SpiFlash &flash);

  Config config;
  std::vector<Request> requests;
  // What the rest of the machine does when the power goes: a tool saves the flash and ends
  // as if the machine stopped. Unset, the program goes on with a flash that takes nothing.
  std::function<void()> onPowerLoss;
  bool PowerLost() const { return powerLost_; }
  // Power back on: the handler takes commands again, and the fault is used up.
  void RestorePower();

  // Requests with this command, in order.
  std::vector<Request> Of(uint8_t command) const;
  size_t Count(uint8_t command) const;
  // Written bytes per flash offset range: the blocks of successful writes merged into ranges.
  std::vector<std::pair<uint32_t, uint32_t>> WrittenRanges() const;

 private:
  void Handle(uint8_t command, uint32_t registers[7], Access &entry);
  Board &board_;
  SpiFlash &flash_;
  uint32_t blocksWritten_ = 0;
  bool powerLost_ = false;
};

}  // namespace sim
