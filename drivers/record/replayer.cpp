// The replay backend: answers every driver call from a recording read whole at the start, and
// keeps the first place where the run does something the recording does not hold.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "drivers/record/operation_calls.h"
#include "drivers/record/recording.h"

namespace drivers::record {
namespace {

// A mapping the replayer made and fills from the recording.
struct ReplayMapping : Mapping {
  size_t length = 0;
};

struct Replayer {
  std::mutex mutex;
  std::vector<Entry> entries;
  size_t next = 0;
  uint64_t operations = 0;
  std::optional<Divergence> divergence;
  std::map<uint64_t, ReplayMapping> mappings;  // by recorded handle
  uint32_t tick = 0;                           // the last tick count handed out
  StepHandler onStep;
};

Replayer &P() {
  static Replayer p;
  return p;
}

char g_kernel32;

void Diverge(const Entry &actual, const char *reason = nullptr) {
  Replayer &p = P();
  if (p.divergence) return;
  Divergence d;
  d.operation = p.operations;
  if (p.next < p.entries.size()) {
    const Entry &recorded = p.entries[p.next];
    d.line = recorded.line;
    d.expected = Describe(recorded);
    d.difference = Difference(recorded, actual);
  } else {
    d.line = 0;
    d.expected = "the end of the recording";
  }
  d.actual = Describe(actual) + (reason ? std::string(" (") + reason + ")" : "");
  p.divergence = d;
}

// The recorded entry for this operation when it matches the run's inputs in every key given.
const Entry *Expect(const Entry &actual) {
  Replayer &p = P();
  if (p.divergence) return nullptr;
  if (p.next >= p.entries.size() || !SameInputs(actual, p.entries[p.next])) {
    Diverge(actual);
    return nullptr;
  }
  return &p.entries[p.next++];
}

void ExpectChanges(uint64_t handle, Mapping &m) {
  std::vector<ByteRange> changes = ChangedRanges(m.linear, m.shadow);
  if (!changes.empty()) Expect(MemoryCall(Op::kMemWrite, handle, std::move(changes)));
}

// Before an operation: what the library wrote into the shared mappings.
void SyncBefore(Reach reach) {
  Replayer &p = P();
  for (auto &[h, m] : p.mappings) {
    if (p.divergence) return;
    if (Compared(m, reach)) ExpectChanges(h, m);
  }
}

// After it: what the other side changed while the recorded operation ran.
void SyncAfter() {
  Replayer &p = P();
  while (!p.divergence && p.next < p.entries.size() &&
         p.entries[p.next].op() == Op::kMemAnswer) {
    const Entry &e = p.entries[p.next];
    auto it = p.mappings.find(e.Number(Key::kHandle));
    if (it == p.mappings.end()) {
      Diverge(Entry(Op::kMemAnswer), "no such mapping in the run");
      return;
    }
    if (!ApplyRanges(e.Changes(Key::kChanges), it->second.linear, it->second.shadow)) {
      Diverge(Entry(Op::kMemAnswer), "the recorded changes lie beyond the mapping");
      return;
    }
    ++p.next;
  }
}

// reach says which mappings are compared before the operation; the answers recorded after it
// go into whichever mapping they name.
template <class Call>
auto Replayed(Reach reach, Call call) {
  std::lock_guard<std::mutex> lock(P().mutex);
  ++P().operations;
  SyncBefore(reach);
  auto result = call();
  SyncAfter();
  return result;
}
template <class Call>
auto Replayed(Call call) {
  return Replayed(Reach::kCaller, call);
}

bool Ok(const Entry *e) { return e && e->Flag(Key::kOk); }

bool RepPortRead(uint16_t port, uint32_t *value, uint8_t width) {
  return Replayed([&] {
    const Entry *e = Expect(PortReadCall(port, width));
    if (value) *value = e ? static_cast<uint32_t>(e->Number(Key::kValue)) : 0xFFFFFFFFu;
    return Ok(e);
  });
}

bool RepPortWrite(uint16_t port, uint32_t value, uint8_t width) {
  return Replayed(Reach::kFirmware,
                  [&] { return Ok(Expect(PortWriteCall(port, value, width))); });
}

bool RepSmi(uint16_t port, uint32_t value, uint8_t width, uint32_t registers[7]) {
  return Replayed(Reach::kFirmware, [&] {
    const Entry *e = Expect(SmiCall(port, value, width, registers));
    if (e && registers)
      for (int i = 0; i < 7; ++i) registers[i] = e->Words(Key::kRegistersOut)[i];
    return Ok(e);
  });
}

bool RepMsrRead(uint32_t index, uint32_t value[2]) {
  return Replayed([&] {
    const Entry *e = Expect(MsrReadCall(index));
    uint64_t v = e ? e->Number(Key::kValue) : 0;
    if (value) {
      value[0] = static_cast<uint32_t>(v);
      value[1] = static_cast<uint32_t>(v >> 32);
    }
    return Ok(e);
  });
}

bool RepMsrWrite(uint32_t index, const uint32_t value[2]) {
  return Replayed([&] { return Ok(Expect(MsrWriteCall(index, value))); });
}

uint8_t *RepMap(uint64_t physical, uint32_t length, void **handle) {
  return Replayed([&]() -> uint8_t * {
    if (handle) *handle = nullptr;
    const Entry *e = Expect(MapCall(physical, length));
    // The recording was read whole: a mapping made has its handle and contents of its length.
    if (!Ok(e)) return nullptr;
    void *base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto *linear = static_cast<uint8_t *>(base);
    const std::vector<uint8_t> &contents = e->Bytes(Key::kData);
    if (length) std::memcpy(linear, contents.data(), length);
    const uint64_t key = e->Number(Key::kHandle);
    auto old = P().mappings.find(key);
    if (old != P().mappings.end()) ::munmap(old->second.linear, old->second.length);
    ReplayMapping m;
    m.linear = linear;
    m.shadow = contents;
    m.length = length;
    P().mappings[key] = std::move(m);
    if (handle) *handle = reinterpret_cast<void *>(static_cast<uintptr_t>(key));
    return linear;
  });
}

bool RepUnmap(void *handle, uint8_t *linear) {
  return Replayed([&] {
    uint64_t key = reinterpret_cast<uintptr_t>(handle);
    auto it = P().mappings.find(key);
    const bool ours = it != P().mappings.end() && it->second.linear == linear;
    if (ours && it->second.shadow.size() > kSyncLimit) ExpectChanges(key, it->second);
    bool ok = Ok(Expect(UnmapCall(key)));
    if (ok && ours) {
      ::munmap(it->second.linear, it->second.length);
      P().mappings.erase(it);
    }
    return ok;
  });
}

uint64_t RepAlloc(uint32_t size, uint64_t *handle) {
  return Replayed([&] {
    const Entry *e = Expect(AllocCall(size));
    if (handle) *handle = e ? e->Number(Key::kHandle) : 0;
    return e ? e->Number(Key::kPhys) : 0;
  });
}

bool RepFree(uint64_t handle) {
  return Replayed([&] { return Ok(Expect(FreeCall(handle))); });
}

void RepStep(uint64_t hook, void *record) {
  StepHandler onStep = Replayed([&] {
    return Expect(StepCall(hook, record)) && record ? P().onStep : StepHandler();
  });
  // Outside the lock: the handler may look at the run, not at the replay.
  if (onStep) onStep(hook, static_cast<const uint8_t *>(record));
}

void RepDebug(const char *text) {
  Replayed([&] {
    Expect(DebugCall(text));
    return 0;
  });
}

void RepSleep(uint32_t ms) {
  Replayed([&] {
    Expect(SleepCall(ms));
    return 0;
  });
}

// Past the recording's end or a divergence the clock still moves on, a second per call, so
// that every wait bounded by the tick count ends instead of spinning for good.
constexpr uint32_t kTickAfterDivergence = 1000;

uint32_t RepTick() {
  return Replayed([&] {
    const Entry *e = Expect(Entry(Op::kTick));
    Replayer &p = P();
    p.tick = e ? static_cast<uint32_t>(e->Number(Key::kValue)) : p.tick + kTickAfterDivergence;
    return p.tick;
  });
}

void *RepLoadLibrary(const char *name) {
  return Replayed([&]() -> void * {
    return Ok(Expect(NamedCall(Op::kLoadLibrary, name))) ? &g_kernel32 : nullptr;
  });
}

uint32_t RepFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  return Replayed([&] {
    const Entry *e = Expect(FirmwareTableCall(provider, id, size));
    if (!e) return 0u;
    // Read whole at the start: the recorded table is as long as the length and fits size.
    if (buffer && e->Has(Key::kData) && !e->Bytes(Key::kData).empty())
      std::memcpy(buffer, e->Bytes(Key::kData).data(), e->Bytes(Key::kData).size());
    return static_cast<uint32_t>(e->Number(Key::kLength));
  });
}

void *RepGetProc(void *module, const char *name) {
  return Replayed([&]() -> void * {
    if (!Ok(Expect(NamedCall(Op::kGetProc, name))) || module != &g_kernel32) return nullptr;
    return name && std::strcmp(name, kFirmwareTableName) == 0
               ? reinterpret_cast<void *>(&RepFirmwareTable)
               : nullptr;
  });
}

void RepCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  Replayed([&] {
    const Entry *e = Expect(CpuidCall(leaf, subleaf));
    if (regs)
      for (int i = 0; i < 4; ++i) regs[i] = e ? e->Words(Key::kRegs)[i] : 0;
    return 0;
  });
}

const FerroxDriverTable kReplayTable = {
    FERROX_DRIVER_TABLE_VERSION,
    "replay",
    &RepPortRead,
    &RepPortWrite,
    &RepSmi,
    &RepMsrRead,
    &RepMsrWrite,
    &RepMap,
    &RepUnmap,
    &RepAlloc,
    &RepFree,
    &RepStep,
    &RepDebug,
    &RepSleep,
    &RepTick,
    &RepLoadLibrary,
    &RepGetProc,
    &RepCpuid,
};

// Recorded texts (debug lines end in "\r\n") and the run's own are shown on one line.
std::string Escaped(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

const FerroxDriverTable *StartReplay(const std::string &path, std::string *error,
                                     StepHandler onStep) {
  Replayer &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::string ignored;
  if (!error) error = &ignored;
  for (auto &[h, m] : p.mappings) ::munmap(m.linear, m.length);
  p.entries.clear();
  p.next = 0;
  p.operations = 0;
  p.divergence.reset();
  p.mappings.clear();
  p.tick = 0;
  p.onStep = std::move(onStep);
  if (!ReadRecording(path, &p.entries, error)) return nullptr;
  return &kReplayTable;
}

std::optional<Divergence> ReplayDivergence() {
  std::lock_guard<std::mutex> lock(P().mutex);
  return P().divergence;
}

std::optional<Divergence> FinishReplay() {
  Replayer &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!p.divergence && p.next < p.entries.size()) {
    Divergence d;
    d.operation = p.operations + 1;
    d.line = p.entries[p.next].line;
    d.expected = Describe(p.entries[p.next]);
    d.actual = "the end of the run";
    p.divergence = d;
  }
  return p.divergence;
}

std::string DescribeDivergence(const Divergence &d) {
  std::string where = d.line ? "line " + std::to_string(d.line) + " of the recording"
                             : "past the end of the recording";
  return "replay diverged at operation " + std::to_string(d.operation) + " of the run (" + where +
         "): expected " + Escaped(d.expected) + ", got " + Escaped(d.actual) +
         (d.difference.empty() ? "" : "; " + Escaped(d.difference));
}

}  // namespace drivers::record
