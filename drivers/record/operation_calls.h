// The inputs of each driver call as an entry of the recording format, built once for the
// recorder (which adds the answers) and the replayer (which looks the answers up), so that
// what is recorded and what is compared at replay cannot drift apart.
#pragma once
#include <cstdint>
#include <vector>

#include "drivers/record/recording_format.h"

namespace drivers::record {

// Mappings up to this size are compared at every operation, so that what the library wrote
// and what the other side answered into shared memory are both in the recording; larger
// ones (the flash window) only around the operations that can run firmware or a device
// (Reach::kFirmware), and at unmap.
inline constexpr uint32_t kSyncLimit = 1u << 20;
// A port write (the software SMI port is one) and an SMI run code outside the caller that can
// change any memory, the flash window included: what it changed there is its answer.
enum class Reach : bool { kCaller, kFirmware };
inline constexpr const char *kFirmwareTableName = "GetSystemFirmwareTable";
inline constexpr size_t kStepRecordSize = 17;

// A live mapping and its contents as last compared.
struct Mapping {
  uint8_t *linear = nullptr;
  std::vector<uint8_t> shadow;
};

inline bool Compared(const Mapping &m, Reach reach) {
  return reach == Reach::kFirmware || m.shadow.size() <= kSyncLimit;
}

inline std::vector<uint32_t> RegisterWords(const uint32_t *r) {
  std::vector<uint32_t> words(7, 0);
  if (r)
    for (int i = 0; i < 7; ++i) words[i] = r[i];
  return words;
}

inline uint64_t MsrValue(const uint32_t *v) {
  return v ? (static_cast<uint64_t>(v[1]) << 32) | v[0] : 0;
}

inline Entry PortReadCall(uint16_t port, uint8_t width) {
  return Entry(Op::kPortRead).Set(Key::kPort, uint64_t{port}).Set(Key::kWidth, uint64_t{width});
}
inline Entry PortWriteCall(uint16_t port, uint32_t value, uint8_t width) {
  return Entry(Op::kPortWrite)
      .Set(Key::kPort, uint64_t{port})
      .Set(Key::kValue, uint64_t{value})
      .Set(Key::kWidth, uint64_t{width});
}
inline Entry SmiCall(uint16_t port, uint32_t value, uint8_t width, const uint32_t *registers) {
  return Entry(Op::kSmi)
      .Set(Key::kPort, uint64_t{port})
      .Set(Key::kValue, uint64_t{value})
      .Set(Key::kWidth, uint64_t{width})
      .Set(Key::kRegisters, RegisterWords(registers));
}
inline Entry MsrReadCall(uint32_t index) {
  return Entry(Op::kMsrRead).Set(Key::kIndex, uint64_t{index});
}
inline Entry MsrWriteCall(uint32_t index, const uint32_t *value) {
  return Entry(Op::kMsrWrite).Set(Key::kIndex, uint64_t{index}).Set(Key::kValue, MsrValue(value));
}
inline Entry MapCall(uint64_t physical, uint32_t length) {
  return Entry(Op::kMap).Set(Key::kPhys, physical).Set(Key::kLength, uint64_t{length});
}
inline Entry UnmapCall(uint64_t handle) { return Entry(Op::kUnmap).Set(Key::kHandle, handle); }
inline Entry AllocCall(uint32_t size) { return Entry(Op::kAlloc).Set(Key::kSize, uint64_t{size}); }
inline Entry FreeCall(uint64_t handle) { return Entry(Op::kFree).Set(Key::kHandle, handle); }
inline Entry StepCall(uint64_t hook, const void *record) {
  const auto *bytes = static_cast<const uint8_t *>(record);
  return Entry(Op::kStep)
      .Set(Key::kHook, hook)
      .Set(Key::kRecord, bytes ? std::vector<uint8_t>(bytes, bytes + kStepRecordSize)
                               : std::vector<uint8_t>());
}
inline Entry DebugCall(const char *text) {
  return Entry(Op::kDebug).Set(Key::kText, std::string(text ? text : ""));
}
inline Entry SleepCall(uint32_t ms) { return Entry(Op::kSleep).Set(Key::kMs, uint64_t{ms}); }
// load_library and get_proc: the name asked for.
inline Entry NamedCall(Op op, const char *name) {
  return Entry(op).Set(Key::kName, std::string(name ? name : ""));
}
inline Entry CpuidCall(uint32_t leaf, uint32_t subleaf) {
  return Entry(Op::kCpuid).Set(Key::kLeaf, uint64_t{leaf}).Set(Key::kSubleaf, uint64_t{subleaf});
}
inline Entry FirmwareTableCall(uint32_t provider, uint32_t id, uint32_t size) {
  return Entry(Op::kFirmwareTable)
      .Set(Key::kProvider, uint64_t{provider})
      .Set(Key::kId, uint64_t{id})
      .Set(Key::kSize, uint64_t{size});
}
inline Entry MemoryCall(Op op, uint64_t handle, std::vector<ByteRange> changes) {
  return Entry(op).Set(Key::kHandle, handle).Set(Key::kChanges, std::move(changes));
}

}  // namespace drivers::record
