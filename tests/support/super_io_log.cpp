/*
 * Turns raw port accesses into readable operations in two passes: the log is first reduced to the
 * relevant port accesses and lock markers, then matched from the front against the known
 * sequences. A match consumes all its accesses, and anything else becomes a "bad" line for one
 * access. A separate small state machine follows the index-port writes to tell whether
 * configuration mode was left.
 */
#include "tests/support/super_io_log.h"

#include <cstdio>

namespace support {
namespace {

constexpr uint16_t kIndex = 0x2E, kData = 0x2F, kHwmIndex = 0x295, kHwmData = 0x296;
constexpr uint16_t kWindowFirst = 0x0A00, kWindowLast = 0x0AFF;

struct PortOp {
  bool marker;
  bool write;
  uint16_t port;
  uint8_t value;
  // A marker matches no access, so a lock mapping in the middle of a sequence breaks it up into
  // "bad" lines.
  bool Is(bool w, uint16_t p) const { return !marker && write == w && port == p; }
  bool Is(bool w, uint16_t p, uint8_t v) const { return Is(w, p) && value == v; }
};

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

std::string Describe(const PortOp &op) {
  char text[48];
  std::snprintf(text, sizeof text, "bad %s %03X %02X", op.write ? "write" : "read", op.port,
                op.value);
  return text;
}

bool IsSuperIoPort(uint64_t port) {
  return port == kIndex || port == kData || port == kHwmIndex || port == kHwmData ||
         (port >= kWindowFirst && port <= kWindowLast);
}

}  // namespace

// Any byte but 0x87 resets a half-entered key, while in configuration mode only 0xAA has an
// effect. The writes 87 55 87 end at kOneKey and so return true.
bool LeftInConfigurationMode(const std::vector<sim::Access> &log) {
  enum { kClosed, kOneKey, kOpen } state = kClosed;
  for (const auto &a : log) {
    if (a.op != sim::Op::PortWrite || a.address != kIndex) continue;
    if (state == kOpen) {
      if (a.value == 0xAA) state = kClosed;
    } else if (a.value == 0x87) {
      state = state == kClosed ? kOneKey : kOpen;
    } else {
      state = kClosed;
    }
  }
  return state != kClosed;
}

std::vector<std::string> SuperIoOperations(const std::vector<sim::Access> &log,
                                           uint64_t markAddress) {
  std::vector<PortOp> ops;
  for (const auto &a : log) {
    // Values are cut to their low byte, whatever the width of the access.
    if ((a.op == sim::Op::PortRead || a.op == sim::Op::PortWrite) && IsSuperIoPort(a.address))
      ops.push_back({false, a.op == sim::Op::PortWrite, static_cast<uint16_t>(a.address),
                     static_cast<uint8_t>(a.value)});
    if (a.op == sim::Op::Map && markAddress != 0 && a.address == markAddress)
      ops.push_back({true, false, 0, 0});
  }

  std::vector<std::string> out;
  size_t i = 0;
  // Looks ahead k entries and gives null past the end, so a sequence cut short by the end of the
  // log fails to match.
  auto at = [&](size_t k) -> const PortOp * { return i + k < ops.size() ? &ops[i + k] : nullptr; };
  while (i < ops.size()) {
    const PortOp &op = ops[i];
    if (op.marker) {
      out.push_back("lock");
      ++i;
      continue;
    }
    // Sensor window: one read.
    if (!op.write && op.port >= kWindowFirst && op.port <= kWindowLast) {
      out.push_back("win " + Hex2(op.port - kWindowFirst) + "=" + Hex2(op.value));
      ++i;
      continue;
    }
    // Configuration sequence: 87 87, 07 device, register, access(es), AA.
    if (op.Is(true, kIndex, 0x87) && at(1) && at(1)->Is(true, kIndex, 0x87) && at(2) &&
        at(2)->Is(true, kIndex, 0x07) && at(3) && at(3)->Is(true, kData) && at(4) &&
        at(4)->Is(true, kIndex)) {
      // Example: after 87 87 07, device 08 and register F9, a read of 03, a write of 05 and AA
      // give "sio 08:F9=03<-05". Then k is 7 and all eight accesses are consumed.
      std::string line = "sio " + Hex2(at(3)->value) + ":" + Hex2(at(4)->value);
      size_t k = 5;
      if (at(k) && at(k)->Is(false, kData)) line += "=" + Hex2(at(k++)->value);
      if (at(k) && at(k)->Is(true, kData)) line += "<-" + Hex2(at(k++)->value);
      // At least one data access and the exit key are required. Otherwise nothing is consumed here
      // and the first key byte is reported as bad.
      if (k > 5 && at(k) && at(k)->Is(true, kIndex, 0xAA)) {
        out.push_back(line);
        i += k + 1;
        continue;
      }
    }
    // Hardware monitor: 4E, read select, 4E, write select, register, access.
    if (op.Is(true, kHwmIndex, 0x4E) && at(1) && at(1)->Is(false, kHwmData) && at(2) &&
        at(2)->Is(true, kHwmIndex, 0x4E) && at(3) && at(3)->Is(true, kHwmData) &&
        (at(3)->value & 0xF0) == (at(1)->value & 0xF0) && at(4) && at(4)->Is(true, kHwmIndex) &&
        at(5) && !at(5)->marker && at(5)->port == kHwmData) {
      // The low four bits of the select are the bank; the high four must be written back as read.
      // Reading 80 and writing 82 selects bank 2.
      std::string line = "hwm " + std::string(1, "0123456789ABCDEF"[at(3)->value & 0x0F]) + ":" +
                         Hex2(at(4)->value) + (at(5)->write ? "<-" : "=") + Hex2(at(5)->value);
      out.push_back(line);
      i += 6;
      continue;
    }
    // Only one access is skipped, so matching can resume inside a broken run: with three 87 bytes
    // the first is bad and the other two can still open a sequence. Writes to the sensor window
    // also end here.
    out.push_back(Describe(op));
    ++i;
  }
  return out;
}

}  // namespace support
