// The firmware's SMM flash handler: begin (0x20), clear NVRAM (0x21), erase (0x22), write (0x23),
// end (0x24).
#pragma once
#include <cstdint>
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

  // Requests with this command, in order.
  std::vector<Request> Of(uint8_t command) const;
  size_t Count(uint8_t command) const;
  // Written bytes per flash offset range: the blocks of successful writes merged into ranges.
  std::vector<std::pair<uint32_t, uint32_t>> WrittenRanges() const;

 private:
  void Handle(uint8_t command, uint32_t registers[7], Access &entry);
  Board &board_;
  SpiFlash &flash_;
};

}  // namespace sim
