// The firmware's variable service SMI (0xEF): writes one variable into the VariableStore.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/firmware/guid.h"

namespace sim {

class Board;

class VariableService {
 public:
  enum class Answer : uint8_t {
    Acknowledge,     // stores the variable, replaces the command's low byte
    Error,           // replaces the low byte, error code in bits 8-15, bit 0 at 0x18
    NoAcknowledge,   // leaves the command as it was
  };
  struct Config {
    Answer answer = Answer::Acknowledge;
    uint8_t errorCode = 0x87;
  };
  struct Request {
    uint32_t commandWord;
    Guid guid;
    std::u16string name;
    uint32_t attributes;
    uint32_t size;
    std::vector<uint8_t> data;
  };

  explicit VariableService(Board &board);

  Config config;
  std::vector<Request> requests;

 private:
  std::string Handle(uint32_t registers[7]);
  Board &board_;
};

}  // namespace sim
