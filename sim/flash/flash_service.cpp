#include "sim/flash/flash_service.h"

#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/flash/spi_flash.h"

namespace sim {
namespace {

const char *CommandName(uint8_t command) {
  switch (command) {
    case FlashService::kBegin:
      return "begin";
    case FlashService::kClearNvram:
      return "clear NVRAM";
    case FlashService::kErase:
      return "erase";
    case FlashService::kWrite:
      return "write";
    case FlashService::kEnd:
      return "end";
  }
  return "?";
}

// Detail words of a flash request's log entry: the command, offset, length and what came of it.
enum FlashDetailFlag : uint8_t {
  kNoRequest = 1,
  kDone = 2,
  kRecordStore = 4,
  kClearNvText = 8,
  kNoPower = 16
};

void DecodeFlashRequest(const Access &a, std::string &out) {
  auto command = static_cast<uint8_t>(a.detail[0]);
  auto offset = static_cast<uint32_t>(a.detail[1]);
  auto length = static_cast<uint32_t>(a.detail[2]);
  char text[128];
  if (a.detailFlags & kNoPower) {
    std::snprintf(text, sizeof text, "flash %s: no power", CommandName(command));
  } else if (a.detailFlags & kNoRequest) {
    std::snprintf(text, sizeof text, "flash %s: no request block", CommandName(command));
  } else if (command == FlashService::kErase) {
    std::snprintf(text, sizeof text, "flash erase 0x%06X+0x%X %s", offset, length,
                  a.detailFlags & kDone ? "done" : "failed");
  } else if (command == FlashService::kWrite) {
    std::snprintf(text, sizeof text, "flash write 0x%06X+0x%X%s %s", offset, length,
                  a.detailFlags & kRecordStore ? " record store" : "",
                  a.detailFlags & kDone ? "done" : "failed");
  } else if (command == FlashService::kClearNvram) {
    std::snprintf(text, sizeof text, "flash clear NVRAM%s",
                  a.detailFlags & kClearNvText ? "" : " (no ClearNV text)");
  } else {
    std::snprintf(text, sizeof text, "flash %s", CommandName(command));
  }
  out = text;
}

}  // namespace

FlashService::FlashService(Board &board, SpiFlash &flash) : board_(board), flash_(flash) {
  for (uint8_t c = kBegin; c <= kEnd; ++c)
    board_.smi->OnRecord(c, [this, c](uint32_t r[7], Access &entry) { Handle(c, r, entry); });
  board_.recordDroppers.push_back([this] { requests.clear(); });
}

void FlashService::Handle(uint8_t command, uint32_t registers[7], Access &entry) {
  entry.decode = DecodeFlashRequest;
  entry.detail[0] = command;
  uint8_t *block = board_.memory.At(registers[1], 17);
  if (!block) {
    entry.detailFlags = kNoRequest;
    return;
  }
  if (powerLost_) {
    entry.detailFlags = kNoPower;
    return;
  }
  Request r{};
  r.command = command;
  std::memcpy(&r.dataBuffer, block + 0x00, 4);
  std::memcpy(&r.attribute, block + 0x04, 4);
  std::memcpy(&r.offset, block + 0x08, 4);
  std::memcpy(&r.length, block + 0x0C, 4);
  entry.detail[1] = r.offset;
  entry.detail[2] = r.length;
  uint8_t flags = 0;
  switch (command) {
    case kErase: {
      bool ok = !config.failEraseAt.count(r.offset) && flash_.Erase(r.offset, r.length);
      r.status = ok ? 0 : 1;
      block[0x10] = r.status;
      flags = ok ? kDone : 0;
      if (ok) {
        entry.work = Work::SpiErase;
        entry.workBytes = r.length;
      }
      break;
    }
    case kWrite: {
      const uint8_t *data =
          r.length <= kDataBufferSize ? board_.memory.At(r.dataBuffer, r.length) : nullptr;
      bool ok =
          data && !config.failWriteAt.count(r.offset) && flash_.Write(r.offset, data, r.length);
      r.status = ok ? 0 : 1;
      block[0x10] = r.status;
      if (ok) {
        entry.work = Work::SpiProgram;
        entry.workBytes = r.length;
      }
      flags =
          static_cast<uint8_t>((ok ? kDone : 0) | (r.attribute == 0x80000000 ? kRecordStore : 0));
      break;
    }
    case kClearNvram: {
      const uint8_t *data = board_.memory.At(r.dataBuffer, 8);
      r.clearNvText = data && std::memcmp(data, "ClearNV", 8) == 0;
      flags = r.clearNvText ? kClearNvText : 0;
      break;
    }
    default:
      break;
  }
  entry.detailFlags = flags;
  requests.push_back(r);
  if (command == kWrite && r.status == 0 && config.powerLossAfterBlock &&
      ++blocksWritten_ == *config.powerLossAfterBlock) {
    powerLost_ = true;
    if (onPowerLoss) onPowerLoss();
  }
}

void FlashService::RestorePower() {
  powerLost_ = false;
  config.powerLossAfterBlock.reset();
}

std::vector<FlashService::Request> FlashService::Of(uint8_t command) const {
  std::vector<Request> out;
  for (const Request &r : requests)
    if (r.command == command) out.push_back(r);
  return out;
}

size_t FlashService::Count(uint8_t command) const { return Of(command).size(); }

// Joins a write to the previous range only when it starts exactly where that one ends:
// 0x1000+0x1000 followed by 0x2000+0x1000 gives one range of 0x2000 bytes. Ranges stay in request
// order, so writes going downwards remain separate and rewritten areas appear again.
std::vector<std::pair<uint32_t, uint32_t>> FlashService::WrittenRanges() const {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offset, length
  for (const Request &r : requests) {
    if (r.command != kWrite || r.status != 0) continue;
    if (!ranges.empty() && ranges.back().first + ranges.back().second == r.offset)
      ranges.back().second += r.length;
    else
      ranges.emplace_back(r.offset, r.length);
  }
  return ranges;
}

}  // namespace sim
