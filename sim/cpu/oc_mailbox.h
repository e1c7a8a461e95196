// The processor's overclocking mailbox at MSR 0x150: a write with the run/busy bit runs the
// command against per-domain capabilities and voltage/frequency words, the FIVR word and the
// AVX word, leaves the completion code and data in the register and clears the bit.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

class Board;

class OcMailboxModel {
 public:
  static constexpr uint32_t kMsr = 0x150;
  static constexpr uint64_t kRunBusy = 1ull << 63;

  // Command codes the model serves.
  static constexpr uint8_t kGetCapabilities = 0x01;
  static constexpr uint8_t kGetVfSettings = 0x10;
  static constexpr uint8_t kSetVfSettings = 0x11;
  static constexpr uint8_t kGetFivrConfig = 0x14;
  static constexpr uint8_t kSetFivrConfig = 0x15;
  static constexpr uint8_t kGetAvxOffset = 0x1A;
  static constexpr uint8_t kSetAvxOffset = 0x1B;
  // The model's own completion codes for what it cannot serve.
  static constexpr uint8_t kUnknownCommand = 0x01;
  static constexpr uint8_t kUnknownDomain = 0x04;

  struct Domain {
    bool present = false;
    uint32_t capabilities = 0;  // 7:0 ratio limit, 8 ratio, 9 voltage overrides, 10 offset
    uint32_t vfWord = 0;        // 7:0 ratio, 19:8 target, 20 mode, 31:21 offset (1/1024 V)
  };
  // One command as the model ran it.
  struct Command {
    uint8_t code = 0;
    uint8_t domain = 0;
    uint8_t subIndex = 0;
    uint32_t dataIn = 0;
    uint8_t completion = 0;
    uint32_t dataOut = 0;
  };
  // Which half of the register changes between the two read-backs.
  enum class Disagree { None, Data, Command, Both };

  // Takes over MSR 0x150 on the board's CPU.
  explicit OcMailboxModel(Board &board);

  std::array<Domain, 8> domains;
  uint32_t fivrWord = 0;
  uint32_t avxWord = 0;

  // The next n reads of the register show the run/busy bit set (and nothing runs meanwhile).
  void StayBusyFor(uint64_t reads) { busyReads_ = reads; }
  // Every command with this code completes with the given code and changes nothing.
  void AnswerWith(uint8_t code, uint8_t completion) { forced_[code] = completion; }
  void ClearAnswers() { forced_.clear(); }
  // From 5 ms after a command on, the register reads otherwise than just after it.
  void DisagreeOnReadBack(Disagree which) { disagree_ = which; }

  const std::vector<Command> &Commands() const { return commands_; }
  void ClearCommands() { commands_.clear(); }
  uint64_t Register() const { return register_; }

  // Helpers for tests and the default profile: the VF word of a setting in millivolts, as
  // the processor stores it.
  static uint32_t VfWord(uint8_t ratio, uint16_t targetMv, bool mode, int16_t offsetMv);
  static uint16_t TargetMv(uint32_t vfWord);
  static int16_t OffsetMv(uint32_t vfWord);

 private:
  bool Read(uint64_t &value);
  bool Write(uint64_t value);
  void Run(uint64_t value);

  Board &board_;
  uint64_t register_ = 0;
  uint64_t busyReads_ = 0;
  std::map<uint8_t, uint8_t> forced_;
  Disagree disagree_ = Disagree::None;
  uint64_t completedAt_ = 0;
  std::vector<Command> commands_;
};

}  // namespace sim
