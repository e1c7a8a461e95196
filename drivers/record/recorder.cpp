// The recording backend: wraps another backend's table, passes every call through and
// writes it, with its answer, as an entry of the recording format.
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "drivers/record/operation_calls.h"
#include "drivers/record/recording.h"

namespace drivers::record {
namespace {

struct Recorder {
  std::mutex mutex;
  const FerroxDriverTable *inner = nullptr;
  std::ofstream out;
  uint64_t count = 0;
  std::map<uint64_t, Mapping> mappings;  // by handle
  FerroxFirmwareTableFn innerFirmwareTable = nullptr;
};

Recorder &R() {
  static Recorder r;
  return r;
}

void Emit(const Entry &e) { R().out << EntryLine(e, ++R().count) << '\n'; }

void EmitChanges(Op op, uint64_t handle, Mapping &m) {
  std::vector<ByteRange> changes = ChangedRanges(m.linear, m.shadow);
  if (!changes.empty()) Emit(MemoryCall(op, handle, std::move(changes)));
}

void SyncRecorded(Op op, Reach reach) {
  for (auto &[h, m] : R().mappings)
    if (Compared(m, reach)) EmitChanges(op, h, m);
}

// Every operation: what the library wrote into shared memory, the call, and what the other
// side changed in shared memory while it ran.
template <class Call>
auto Recorded(Reach reach, Call call) {
  std::lock_guard<std::mutex> lock(R().mutex);
  SyncRecorded(Op::kMemWrite, reach);
  auto result = call();
  SyncRecorded(Op::kMemAnswer, reach);
  return result;
}
template <class Call>
auto Recorded(Call call) {
  return Recorded(Reach::kCaller, call);
}

bool RecPortRead(uint16_t port, uint32_t *value, uint8_t width) {
  return Recorded([&] {
    uint32_t v = 0;
    bool ok = R().inner->GetPortVal(port, &v, width);
    if (value) *value = v;
    Emit(PortReadCall(port, width).Set(Key::kValue, uint64_t{v}).Set(Key::kOk, ok));
    return ok;
  });
}

bool RecPortWrite(uint16_t port, uint32_t value, uint8_t width) {
  return Recorded(Reach::kFirmware, [&] {
    bool ok = R().inner->SetPortVal(port, value, width);
    Emit(PortWriteCall(port, value, width).Set(Key::kOk, ok));
    return ok;
  });
}

bool RecSmi(uint16_t port, uint32_t value, uint8_t width, uint32_t registers[7]) {
  return Recorded(Reach::kFirmware, [&] {
    Entry e = SmiCall(port, value, width, registers);
    bool ok = R().inner->SetPortValReg(port, value, width, registers);
    Emit(e.Set(Key::kRegistersOut, RegisterWords(registers)).Set(Key::kOk, ok));
    return ok;
  });
}

bool RecMsrRead(uint32_t index, uint32_t value[2]) {
  return Recorded([&] {
    uint32_t v[2] = {};
    bool ok = R().inner->ReadMsr(index, v);
    if (value) {
      value[0] = v[0];
      value[1] = v[1];
    }
    Emit(MsrReadCall(index).Set(Key::kValue, MsrValue(v)).Set(Key::kOk, ok));
    return ok;
  });
}

bool RecMsrWrite(uint32_t index, const uint32_t value[2]) {
  return Recorded([&] {
    bool ok = R().inner->WriteMsr(index, value);
    Emit(MsrWriteCall(index, value).Set(Key::kOk, ok));
    return ok;
  });
}

uint8_t *RecMap(uint64_t physical, uint32_t length, void **handle) {
  return Recorded([&] {
    void *h = nullptr;
    uint8_t *linear = R().inner->MapPhysToLin(physical, length, &h);
    if (handle) *handle = h;
    Entry e = MapCall(physical, length).Set(Key::kOk, linear != nullptr);
    if (linear) {
      uint64_t key = reinterpret_cast<uintptr_t>(h);
      std::vector<uint8_t> contents(linear, linear + length);
      e.Set(Key::kHandle, key).Set(Key::kData, contents);
      R().mappings[key] = Mapping{linear, std::move(contents)};
    }
    Emit(e);
    return linear;
  });
}

bool RecUnmap(void *handle, uint8_t *linear) {
  return Recorded([&] {
    uint64_t key = reinterpret_cast<uintptr_t>(handle);
    auto it = R().mappings.find(key);
    // A mapping too large to compare at every operation is compared once, as it goes.
    if (it != R().mappings.end() && it->second.linear == linear &&
        it->second.shadow.size() > kSyncLimit)
      EmitChanges(Op::kMemWrite, key, it->second);
    bool ok = R().inner->UnmapPhysicalMemory(handle, linear);
    if (ok && it != R().mappings.end()) R().mappings.erase(it);
    Emit(UnmapCall(key).Set(Key::kOk, ok));
    return ok;
  });
}

uint64_t RecAlloc(uint32_t size, uint64_t *handle) {
  return Recorded([&] {
    uint64_t h = 0;
    uint64_t physical = R().inner->AllocatePhysMemory(size, &h);
    if (handle) *handle = h;
    Emit(AllocCall(size).Set(Key::kPhys, physical).Set(Key::kHandle, h));
    return physical;
  });
}

bool RecFree(uint64_t handle) {
  return Recorded([&] {
    bool ok = R().inner->FreePhysMemory(handle);
    Emit(FreeCall(handle).Set(Key::kOk, ok));
    return ok;
  });
}

void RecStep(uint64_t hook, void *record) {
  Recorded([&] {
    R().inner->Seg32Callback(hook, record);
    Emit(StepCall(hook, record));
    return 0;
  });
}

void RecDebug(const char *text) {
  Recorded([&] {
    R().inner->OutputDebugStringA(text);
    Emit(DebugCall(text));
    return 0;
  });
}

void RecSleep(uint32_t ms) {
  Recorded([&] {
    R().inner->Sleep(ms);
    Emit(SleepCall(ms));
    return 0;
  });
}

uint32_t RecTick() {
  return Recorded([&] {
    uint32_t t = R().inner->GetTickCount();
    Emit(Entry(Op::kTick).Set(Key::kValue, uint64_t{t}));
    return t;
  });
}

void *RecLoadLibrary(const char *name) {
  return Recorded([&] {
    void *m = R().inner->LoadLibraryA(name);
    Emit(NamedCall(Op::kLoadLibrary, name).Set(Key::kOk, m != nullptr));
    return m;
  });
}

uint32_t RecFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  return Recorded([&] {
    uint32_t length = R().innerFirmwareTable(provider, id, buffer, size);
    Entry e = FirmwareTableCall(provider, id, size).Set(Key::kLength, uint64_t{length});
    if (buffer && length != 0 && length <= size) {
      const auto *bytes = static_cast<const uint8_t *>(buffer);
      e.Set(Key::kData, std::vector<uint8_t>(bytes, bytes + length));
    }
    Emit(e);
    return length;
  });
}

void *RecGetProc(void *module, const char *name) {
  return Recorded([&] {
    void *f = R().inner->GetProcAddress(module, name);
    Emit(NamedCall(Op::kGetProc, name).Set(Key::kOk, f != nullptr));
    if (f && name && std::strcmp(name, kFirmwareTableName) == 0) {
      R().innerFirmwareTable = reinterpret_cast<FerroxFirmwareTableFn>(f);
      return reinterpret_cast<void *>(&RecFirmwareTable);
    }
    return f;
  });
}

void RecCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  Recorded([&] {
    uint32_t r[4] = {};
    R().inner->CpuidEx(leaf, subleaf, r);
    if (regs) std::memcpy(regs, r, sizeof r);
    Emit(CpuidCall(leaf, subleaf).Set(Key::kRegs, std::vector<uint32_t>(r, r + 4)));
    return 0;
  });
}

const FerroxDriverTable kRecordTable = {
    FERROX_DRIVER_TABLE_VERSION,
    "record",
    &RecPortRead,
    &RecPortWrite,
    &RecSmi,
    &RecMsrRead,
    &RecMsrWrite,
    &RecMap,
    &RecUnmap,
    &RecAlloc,
    &RecFree,
    &RecStep,
    &RecDebug,
    &RecSleep,
    &RecTick,
    &RecLoadLibrary,
    &RecGetProc,
    &RecCpuid,
};

}  // namespace

const FerroxDriverTable *StartRecording(const FerroxDriverTable *inner, const std::string &path,
                                        std::string *error) {
  Recorder &r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (const char *missing = FerroxDriverTableMissing(inner)) {
    if (error) *error = std::string("the driver to record lacks ") + missing;
    return nullptr;
  }
  r.out.close();
  r.out.clear();
  r.out.open(path, std::ios::trunc);
  if (!r.out) {
    if (error) *error = path + ": cannot write the recording";
    return nullptr;
  }
  r.inner = inner;
  r.count = 0;
  r.mappings.clear();
  r.out << HeaderLine(inner->name) << '\n';
  return &kRecordTable;
}

bool StopRecording() {
  Recorder &r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.out.is_open()) return true;
  r.out.flush();
  bool written = static_cast<bool>(r.out);
  r.out.close();
  r.mappings.clear();
  return written && !r.out.fail();
}

}  // namespace drivers::record
