/*
 * Sits between a library and its driver table in one of two ways. The recording table passes a
 * call to the inner driver and appends its inputs and results to a file as a JSON line; the replay
 * table needs no driver and answers from such a file, in strict order. Writes to mapped memory are
 * not calls, so both keep a shadow copy of a mapping and find the writes by comparing. Each side
 * has one process-wide state behind a mutex, so StartRecording or StartReplay must run before its
 * table is used; StopRecording and FinishReplay report how the run ended.
 */
#include "drivers/record/recording.h"

#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace drivers::record {
namespace {

using nlohmann::json;

// Mappings up to this size are compared at every operation, so that what the library wrote
// and what the other side answered into shared memory are both in the recording; larger
// ones (the flash window) only at map and unmap.
constexpr uint32_t kSyncLimit = 1u << 20;

// 64-bit values go into the recording as hex strings, and Number turns them back. The longest
// result is 18 characters plus the terminator, which fits the buffer.
std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%" PRIX64, v);
  return b;
}

// Accepts a JSON number, boolean or string, so an entry may hold 178 or "0xB2" for the same value.
// Base 0 lets the prefix of a string choose hex or decimal. Any other type gives 0.
uint64_t Number(const json &j) {
  if (j.is_number_unsigned()) return j.get<uint64_t>();
  if (j.is_number_integer()) return static_cast<uint64_t>(j.get<int64_t>());
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_string()) {
    const std::string &s = j.get_ref<const std::string &>();
    return std::strtoull(s.c_str(), nullptr, 0);
  }
  return 0;
}

// A null register block is written as seven zeros, so the entry has the same shape either way and
// a replayed null block still matches it.
json Registers(const uint32_t *r) {
  json a = json::array();
  for (int i = 0; i < 7; ++i) a.push_back(Hex(r ? r[i] : 0));
  return a;
}

// Byte ranges that differ between now and shadow, as [offset, bytes] pairs; shadow is
// brought up to date.
json Changes(const uint8_t *now, std::vector<uint8_t> &shadow) {
  json changes = json::array();
  size_t n = shadow.size(), i = 0;
  // Most comparisons can end here, before the slower walk that builds the ranges.
  if (std::memcmp(now, shadow.data(), n) == 0) return changes;
  while (i < n) {
    if (now[i] == shadow[i]) {
      ++i;
      continue;
    }
    // Neighbouring changed bytes form one range, and an unchanged byte ends it. With shadow 00 00
    // 00 00 00 and now 00 11 22 00 33 the result is [[1,"1122"],[4,"33"]].
    size_t from = i;
    while (i < n && now[i] != shadow[i]) ++i;
    changes.push_back(json::array({from, EncodeBytes(now + from, i - from)}));
  }
  // Without this the same bytes would be reported again at the next comparison, and as the wrong
  // side's doing.
  std::memcpy(shadow.data(), now, n);
  return changes;
}

// The reverse of Changes: writes recorded ranges into the mapping. It stops at the first malformed
// or out-of-range pair and returns false; ranges before that one stay applied.
bool ApplyChanges(const json &changes, uint8_t *to, std::vector<uint8_t> &shadow) {
  for (const auto &c : changes) {
    if (!c.is_array() || c.size() != 2) return false;
    size_t offset = Number(c[0]);
    std::vector<uint8_t> bytes;
    if (!DecodeBytes(c[1].get<std::string>(), &bytes)) return false;
    // Subtracting after the first test keeps the check from overflowing, as offset + size could
    // with a huge recorded offset.
    if (offset > shadow.size() || bytes.size() > shadow.size() - offset) return false;
    std::memcpy(to + offset, bytes.data(), bytes.size());
    // The shadow gets the same bytes, or the next comparison would take the other side's answer
    // for a write by the library.
    std::memcpy(shadow.data() + offset, bytes.data(), bytes.size());
  }
  return true;
}

// One-line text of an entry for divergence reports. The sequence number is left out because the
// run's own operation has none, and bulk contents shrink to a size, such as "data=4096 bytes" or
// "changes=2 ranges".
std::string Describe(const json &e) {
  std::string text = e.value("op", std::string("?"));
  for (auto it = e.begin(); it != e.end(); ++it) {
    if (it.key() == "op" || it.key() == "n") continue;
    std::string v;
    if (it.key() == "data" || it.key() == "changes") {
      std::vector<uint8_t> bytes;
      v = !it->is_string()                              ? std::to_string(it->size()) + " ranges"
          : DecodeBytes(it->get<std::string>(), &bytes) ? std::to_string(bytes.size()) + " bytes"
                                                        : "undecodable bytes";
    } else if (it->is_string()) {
      v = it->get<std::string>();
    } else {
      v = it->dump();
    }
    text += " " + it.key() + "=" + v;
  }
  return text;
}

// A mapping and its contents as last recorded or replayed. The size of the shadow is also the
// length of the mapping that gets compared, and it decides whether kSyncLimit applies.
struct LiveMapping {
  uint8_t *linear;
  uint64_t handle;
  std::vector<uint8_t> shadow;
  bool owned = false;  // replay: the buffer is ours
  size_t mapLength = 0;
};

// ---------------------------------------------------------------- recorder

struct Recorder {
  // Held for the whole of an operation, the inner driver's call included, so that entries of two
  // threads cannot interleave. It is not recursive: an inner driver must not call back into the
  // recording table.
  std::mutex mutex;
  const FerroxDriverTable *inner = nullptr;
  std::ofstream out;
  uint64_t count = 0;
  std::map<uint64_t, LiveMapping> mappings;  // by handle
  // Set when the library looks the function up through RecGetProc; RecFirmwareTable calls through
  // it.
  FerroxFirmwareTableFn innerFirmwareTable = nullptr;
};

Recorder &R() {
  static Recorder r;
  return r;
}

// Numbers entries from 1 in file order. The caller must hold the recorder's mutex. The number is
// for readers of the file; replay does not compare it.
void Emit(json e) {
  Recorder &r = R();
  e["n"] = ++r.count;
  r.out << e.dump() << '\n';
}

// Writes one entry for each small mapping that changed since the last look, in ascending handle
// order. Replay walks its own map by the same handles, so its entries line up with these.
void SyncRecorded(const char *op) {
  for (auto &[h, m] : R().mappings) {
    if (m.shadow.size() > kSyncLimit) continue;
    json changes = Changes(m.linear, m.shadow);
    if (!changes.empty()) Emit({{"op", op}, {"handle", Hex(h)}, {"changes", changes}});
  }
}

// Every operation: what the library wrote into shared memory, the call, and what the other
// side changed in shared memory while it ran.
template <class Call>
auto Recorded(Call call) {
  std::lock_guard<std::mutex> lock(R().mutex);
  // Whatever changed since the previous operation ended is put down to the library, and whatever
  // changes during the call to the other side. That is why the comparison runs on both sides of
  // the call.
  SyncRecorded("mem_write");
  auto result = call();
  // The call has already emitted its own entry, so the answers follow it in the file, which is
  // where SyncReplayed looks for them.
  SyncRecorded("mem_answer");
  return result;
}

bool RecPortRead(uint16_t port, uint32_t *value, uint8_t width) {
  return Recorded([&] {
    // Reading into a local gives the entry a defined value even if the caller passes null or the
    // read fails.
    uint32_t v = 0;
    bool ok = R().inner->GetPortVal(port, &v, width);
    if (value) *value = v;
    Emit({{"op", "port_read"},
          {"port", Hex(port)},
          {"width", width},
          {"value", Hex(v)},
          {"ok", ok}});
    return ok;
  });
}

bool RecPortWrite(uint16_t port, uint32_t value, uint8_t width) {
  return Recorded([&] {
    bool ok = R().inner->SetPortVal(port, value, width);
    Emit({{"op", "port_write"},
          {"port", Hex(port)},
          {"value", Hex(value)},
          {"width", width},
          {"ok", ok}});
    return ok;
  });
}

bool RecSmi(uint16_t port, uint32_t value, uint8_t width, uint32_t registers[7]) {
  return Recorded([&] {
    // Taken before the call because the registers are passed in and out through the same array.
    // Replay matches on these and hands back registers_out.
    json in = Registers(registers);
    bool ok = R().inner->SetPortValReg(port, value, width, registers);
    Emit({{"op", "smi"},
          {"port", Hex(port)},
          {"value", Hex(value)},
          {"width", width},
          {"registers", in},
          {"registers_out", Registers(registers)},
          {"ok", ok}});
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
    // value[0] is the low half and value[1] the high half: 0x10 and 0x8000 are recorded as
    // 0x800000000010.
    Emit({{"op", "msr_read"},
          {"index", Hex(index)},
          {"value", Hex((static_cast<uint64_t>(v[1]) << 32) | v[0])},
          {"ok", ok}});
    return ok;
  });
}

bool RecMsrWrite(uint32_t index, const uint32_t value[2]) {
  return Recorded([&] {
    uint64_t v = value ? (static_cast<uint64_t>(value[1]) << 32) | value[0] : 0;
    bool ok = R().inner->WriteMsr(index, value);
    Emit({{"op", "msr_write"}, {"index", Hex(index)}, {"value", Hex(v)}, {"ok", ok}});
    return ok;
  });
}

// Records the whole initial contents, whatever the size, since replay has to build its buffer from
// them. A failed map gets an entry with ok false and neither handle nor data.
uint8_t *RecMap(uint64_t physical, uint32_t length, void **handle) {
  return Recorded([&] {
    void *h = nullptr;
    uint8_t *linear = R().inner->MapPhysToLin(physical, length, &h);
    if (handle) *handle = h;
    json e{{"op", "map"}, {"phys", Hex(physical)}, {"length", length}, {"ok", linear != nullptr}};
    if (linear) {
      uint64_t key = reinterpret_cast<uintptr_t>(h);
      e["handle"] = Hex(key);
      e["data"] = EncodeBytes(linear, length);
      // The shadow starts as a copy of the memory at this point, so only later changes turn up as
      // mem_write or mem_answer.
      R().mappings[key] = LiveMapping{linear, key, std::vector<uint8_t>(linear, linear + length)};
    }
    Emit(e);
    return linear;
  });
}

bool RecUnmap(void *handle, uint8_t *linear) {
  return Recorded([&] {
    uint64_t key = reinterpret_cast<uintptr_t>(handle);
    auto it = R().mappings.find(key);
    // Small mappings were compared when the operation began; a large one gets its only comparison
    // here. It has to come before the unmap, after which the memory can no longer be read.
    if (it != R().mappings.end() && it->second.linear == linear &&
        it->second.shadow.size() > kSyncLimit) {
      json changes = Changes(linear, it->second.shadow);
      if (!changes.empty()) Emit({{"op", "mem_write"}, {"handle", Hex(key)}, {"changes", changes}});
    }
    bool ok = R().inner->UnmapPhysicalMemory(handle, linear);
    // The entry must go before the operation ends, because the closing comparison would otherwise
    // read unmapped memory. After a failed unmap the mapping stays tracked.
    if (ok && it != R().mappings.end()) R().mappings.erase(it);
    Emit({{"op", "unmap"}, {"handle", Hex(key)}, {"ok", ok}});
    return ok;
  });
}

uint64_t RecAlloc(uint32_t size, uint64_t *handle) {
  return Recorded([&] {
    uint64_t h = 0;
    uint64_t physical = R().inner->AllocatePhysMemory(size, &h);
    if (handle) *handle = h;
    Emit({{"op", "alloc"}, {"size", size}, {"phys", Hex(physical)}, {"handle", Hex(h)}});
    return physical;
  });
}

bool RecFree(uint64_t handle) {
  return Recorded([&] {
    bool ok = R().inner->FreePhysMemory(handle);
    Emit({{"op", "free"}, {"handle", Hex(handle)}, {"ok", ok}});
    return ok;
  });
}

void RecStep(uint64_t hook, void *record) {
  Recorded([&] {
    R().inner->Seg32Callback(hook, record);
    Emit({{"op", "step"},
          {"hook", Hex(hook)},
          {"record", record ? EncodeBytes(static_cast<const uint8_t *>(record), 17) : ""}});
    // Recorded keeps the call's result in a variable, which cannot be void, so calls without a
    // result return a dummy 0.
    return 0;
  });
}

void RecDebug(const char *text) {
  Recorded([&] {
    R().inner->OutputDebugStringA(text);
    Emit({{"op", "debug"}, {"text", text ? text : ""}});
    return 0;
  });
}

void RecSleep(uint32_t ms) {
  Recorded([&] {
    R().inner->Sleep(ms);
    Emit({{"op", "sleep"}, {"ms", ms}});
    return 0;
  });
}

uint32_t RecTick() {
  return Recorded([&] {
    uint32_t t = R().inner->GetTickCount();
    Emit({{"op", "tick"}, {"value", t}});
    return t;
  });
}

void *RecLoadLibrary(const char *name) {
  return Recorded([&] {
    void *m = R().inner->LoadLibraryA(name);
    Emit({{"op", "load_library"}, {"name", name ? name : ""}, {"ok", m != nullptr}});
    return m;
  });
}

// Reached through the pointer that RecGetProc gives out, not through the driver table.
uint32_t RecFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  return Recorded([&] {
    uint32_t length = R().innerFirmwareTable(provider, id, buffer, size);
    json e{{"op", "firmware_table"},
           {"provider", Hex(provider)},
           {"id", Hex(id)},
           {"size", size},
           {"length", length}};
    // A length above size means the table did not fit and is the size needed, so there are no
    // contents to record. Callers often ask once for the length and again with a buffer; both
    // calls get an entry.
    if (buffer && length != 0 && length <= size)
      e["data"] = EncodeBytes(static_cast<const uint8_t *>(buffer), length);
    Emit(e);
    return length;
  });
}

void *RecGetProc(void *module, const char *name) {
  return Recorded([&] {
    void *f = R().inner->GetProcAddress(module, name);
    std::string n = name ? name : "";
    Emit({{"op", "get_proc"}, {"name", n}, {"ok", f != nullptr}});
    // Returning the wrapper here is what brings firmware table reads into the recording. Another
    // procedure is returned as it is, and calls through it leave no entry.
    if (f && n == "GetSystemFirmwareTable") {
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
    Emit({{"op", "cpuid"},
          {"leaf", Hex(leaf)},
          {"subleaf", Hex(subleaf)},
          {"regs", {Hex(r[0]), Hex(r[1]), Hex(r[2]), Hex(r[3])}}});
    return 0;
  });
}

// Filled by position, so the order here must follow the member order of FerroxDriverTable; the
// same holds for kReplayTable.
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

// ---------------------------------------------------------------- replayer

struct Replayer {
  std::mutex mutex;
  std::vector<json> entries;
  std::vector<uint64_t> lines;  // line of each entry in the file
  // Index of the first entry not yet matched. It moves forward only when an entry matches or a
  // memory answer is applied, so after a divergence it stays at the entry that failed.
  size_t next = 0;
  // Driver calls made by the run, counting the current one; memory entries are not counted.
  uint64_t operations = 0;
  // Once set it stays until the next StartReplay, and Expect then refuses everything, so the calls
  // fall back to their failure values.
  std::optional<Divergence> divergence;
  std::map<uint64_t, LiveMapping> mappings;  // by recorded handle
  uint32_t tick = 0;                         // the last tick count handed out
};

Replayer &P() {
  static Replayer p;
  return p;
}

// Only its address matters: it is the module handle that RepLoadLibrary returns and RepGetProc
// checks for.
char g_kernel32;

// The run's own operation as an object of the recording's shape.
bool Diverge(const json &actual, const char *reason = nullptr) {
  Replayer &p = P();
  // Only the first divergence is kept, since later mismatches would mostly be its consequences.
  if (p.divergence) return false;
  Divergence d;
  d.operation = p.operations;
  d.line = p.next < p.entries.size() ? p.lines[p.next] : 0;
  d.expected = p.next < p.entries.size() ? Describe(p.entries[p.next]) : "the end of the recording";
  d.actual = Describe(actual) + (reason ? std::string(" (") + reason + ")" : "");
  p.divergence = d;
  return false;
}

// The recorded entry for this operation when it matches the run's inputs in every key given.
const json *Expect(const json &actual) {
  Replayer &p = P();
  if (p.divergence) return nullptr;
  if (p.next >= p.entries.size()) {
    Diverge(actual);
    return nullptr;
  }
  const json &e = p.entries[p.next];
  // Only the keys the run supplies are compared, so recorded results such as value and ok are
  // ignored here and left for the caller to read. Strings that start with 0x are compared as
  // numbers, so "0xb2" matches "0xB2".
  for (auto it = actual.begin(); it != actual.end(); ++it) {
    auto found = e.find(it.key());
    bool same = found != e.end() && (it->is_string() && it->get<std::string>().rfind("0x", 0) == 0
                                         ? Number(*found) == Number(*it)
                                         : *found == *it);
    if (!same) {
      Diverge(actual);
      return nullptr;
    }
  }
  // The entry is used up only on a full match. The returned pointer leads into p.entries and stays
  // valid until the next StartReplay.
  ++p.next;
  return &e;
}

// The counterpart of SyncRecorded. Before an operation, the run's own memory writes must match the
// recorded mem_write entries; after it, recorded mem_answer entries are copied into the run's
// mappings.
void SyncReplayed(bool before) {
  Replayer &p = P();
  for (auto &[h, m] : p.mappings) {
    if (p.divergence) return;
    if (m.shadow.size() > kSyncLimit) continue;
    if (before) {
      json changes = Changes(m.linear, m.shadow);
      if (!changes.empty()) Expect({{"op", "mem_write"}, {"handle", Hex(h)}, {"changes", changes}});
    }
  }
  // A write that was recorded but not made by the run needs no check here: its mem_write entry is
  // still next, so the operation itself fails to match it.
  if (before) return;
  // What the other side changed while the recorded operation ran.
  while (!p.divergence && p.next < p.entries.size() &&
         p.entries[p.next].value("op", std::string()) == "mem_answer") {
    const json &e = p.entries[p.next];
    auto it = p.mappings.find(Number(e["handle"]));
    if (it == p.mappings.end() ||
        !ApplyChanges(e["changes"], it->second.linear, it->second.shadow)) {
      Diverge({{"op", "mem_answer"}}, "no such mapping in the run");
      return;
    }
    ++p.next;
  }
}

template <class Call>
auto Replayed(Call call) {
  std::lock_guard<std::mutex> lock(P().mutex);
  // Counted before the memory comparison, so a differing memory write is reported under the
  // operation that follows it.
  ++P().operations;
  SyncReplayed(true);
  auto result = call();
  SyncReplayed(false);
  return result;
}

bool RepPortRead(uint16_t port, uint32_t *value, uint8_t width) {
  return Replayed([&] {
    const json *e = Expect({{"op", "port_read"}, {"port", Hex(port)}, {"width", width}});
    // After a divergence a port read gives all ones and returns false.
    uint32_t v = e ? static_cast<uint32_t>(Number((*e)["value"])) : 0xFFFFFFFFu;
    if (value) *value = v;
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

// Touches no port: it checks that the run writes the same value to the same place and returns the
// recorded outcome.
bool RepPortWrite(uint16_t port, uint32_t value, uint8_t width) {
  return Replayed([&] {
    const json *e = Expect(
        {{"op", "port_write"}, {"port", Hex(port)}, {"value", Hex(value)}, {"width", width}});
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

bool RepSmi(uint16_t port, uint32_t value, uint8_t width, uint32_t registers[7]) {
  return Replayed([&] {
    const json *e = Expect({{"op", "smi"},
                            {"port", Hex(port)},
                            {"value", Hex(value)},
                            {"width", width},
                            {"registers", Registers(registers)}});
    // On a divergence the caller's registers are left as they were.
    if (e && registers)
      for (int i = 0; i < 7; ++i)
        registers[i] = static_cast<uint32_t>(Number((*e)["registers_out"][i]));
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

bool RepMsrRead(uint32_t index, uint32_t value[2]) {
  return Replayed([&] {
    const json *e = Expect({{"op", "msr_read"}, {"index", Hex(index)}});
    uint64_t v = e ? Number((*e)["value"]) : 0;
    if (value) {
      value[0] = static_cast<uint32_t>(v);
      value[1] = static_cast<uint32_t>(v >> 32);
    }
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

bool RepMsrWrite(uint32_t index, const uint32_t value[2]) {
  return Replayed([&] {
    uint64_t v = value ? (static_cast<uint64_t>(value[1]) << 32) | value[0] : 0;
    const json *e = Expect({{"op", "msr_write"}, {"index", Hex(index)}, {"value", Hex(v)}});
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

// Stands a private buffer, filled with the recorded contents, in for the physical range. The
// library reads and writes it like the real mapping, and SyncReplayed compares it and feeds
// answers into it.
uint8_t *RepMap(uint64_t physical, uint32_t length, void **handle) {
  return Replayed([&]() -> uint8_t * {
    if (handle) *handle = nullptr;
    const json *e = Expect({{"op", "map"}, {"phys", Hex(physical)}, {"length", length}});
    if (!e || !(*e)["ok"].get<bool>()) return nullptr;
    std::vector<uint8_t> bytes;
    // The size must agree exactly because the copy below takes length bytes from the decoded
    // contents.
    if (!DecodeBytes((*e)["data"].get<std::string>(), &bytes) || bytes.size() != length) {
      Diverge({{"op", "map"}}, "recorded contents do not fit the mapping");
      return nullptr;
    }
    void *base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    auto *linear = static_cast<uint8_t *>(base);
    std::memcpy(linear, bytes.data(), length);
    uint64_t key = Number((*e)["handle"]);
    // The decoded bytes become the shadow, equal to the buffer, so the first comparison finds only
    // what the run has written.
    LiveMapping m{linear, key, std::move(bytes)};
    m.owned = true;
    m.mapLength = length;
    P().mappings[key] = std::move(m);
    // The handle is the recorded number, not an address to follow. Giving it back unchanged lets
    // later unmap and memory entries match by handle.
    if (handle) *handle = reinterpret_cast<void *>(static_cast<uintptr_t>(key));
    return linear;
  });
}

bool RepUnmap(void *handle, uint8_t *linear) {
  return Replayed([&] {
    uint64_t key = reinterpret_cast<uintptr_t>(handle);
    auto it = P().mappings.find(key);
    // Same order as in RecUnmap: the writes to a large mapping come first, then the unmap entry.
    if (it != P().mappings.end() && it->second.linear == linear &&
        it->second.shadow.size() > kSyncLimit) {
      json changes = Changes(linear, it->second.shadow);
      if (!changes.empty())
        Expect({{"op", "mem_write"}, {"handle", Hex(key)}, {"changes", changes}});
    }
    const json *e = Expect({{"op", "unmap"}, {"handle", Hex(key)}});
    bool ok = e && (*e)["ok"].get<bool>();
    if (ok && it != P().mappings.end() && it->second.linear == linear) {
      ::munmap(it->second.linear, it->second.mapLength);
      P().mappings.erase(it);
    }
    return ok;
  });
}

// Allocates nothing. The recorded physical address is returned so that a later map of it matches
// the recorded one; a divergence gives 0 for both address and handle.
uint64_t RepAlloc(uint32_t size, uint64_t *handle) {
  return Replayed([&] {
    const json *e = Expect({{"op", "alloc"}, {"size", size}});
    if (handle) *handle = e ? Number((*e)["handle"]) : 0;
    return e ? Number((*e)["phys"]) : 0;
  });
}

bool RepFree(uint64_t handle) {
  return Replayed([&] {
    const json *e = Expect({{"op", "free"}, {"handle", Hex(handle)}});
    return e ? (*e)["ok"].get<bool>() : false;
  });
}

void RepStep(uint64_t hook, void *record) {
  Replayed([&] {
    Expect({{"op", "step"},
            {"hook", Hex(hook)},
            {"record", record ? EncodeBytes(static_cast<const uint8_t *>(record), 17) : ""}});
    return 0;
  });
}

void RepDebug(const char *text) {
  Replayed([&] {
    Expect({{"op", "debug"}, {"text", text ? text : ""}});
    return 0;
  });
}

// Does not wait, so a replay runs through recorded delays at once.
void RepSleep(uint32_t ms) {
  Replayed([&] {
    Expect({{"op", "sleep"}, {"ms", ms}});
    return 0;
  });
}

// Past the recording's end or a divergence the clock still moves on, a second per call, so
// that every wait bounded by the tick count ends instead of spinning for good.
constexpr uint32_t kTickAfterDivergence = 1000;

uint32_t RepTick() {
  return Replayed([&] {
    const json *e = Expect({{"op", "tick"}});
    Replayer &p = P();
    // If the last recorded tick was 5000, calls after a divergence give 6000, 7000 and so on.
    p.tick = e ? static_cast<uint32_t>(Number((*e)["value"])) : p.tick + kTickAfterDivergence;
    return p.tick;
  });
}

void *RepLoadLibrary(const char *name) {
  return Replayed([&]() -> void * {
    const json *e = Expect({{"op", "load_library"}, {"name", name ? name : ""}});
    return e && (*e)["ok"].get<bool>() ? &g_kernel32 : nullptr;
  });
}

uint32_t RepFirmwareTable(uint32_t provider, uint32_t id, void *buffer, uint32_t size) {
  return Replayed([&] {
    const json *e = Expect(
        {{"op", "firmware_table"}, {"provider", Hex(provider)}, {"id", Hex(id)}, {"size", size}});
    // The suffix matters: the lambda's return type is deduced, and both returns must have the same
    // unsigned type.
    if (!e) return 0u;
    uint32_t length = static_cast<uint32_t>(Number((*e)["length"]));
    if (buffer && e->contains("data")) {
      std::vector<uint8_t> bytes;
      if (DecodeBytes((*e)["data"].get<std::string>(), &bytes) && bytes.size() <= size)
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    // Returned even when no contents were recorded, so a caller that asked only for the size gets
    // the recorded answer.
    return length;
  });
}

void *RepGetProc(void *module, const char *name) {
  return Replayed([&]() -> void * {
    std::string n = name ? name : "";
    const json *e = Expect({{"op", "get_proc"}, {"name", n}});
    // Only the module from RepLoadLibrary is accepted, and only the firmware table function has a
    // replay version; other names give null.
    if (!e || !(*e)["ok"].get<bool>() || module != &g_kernel32) return nullptr;
    return n == "GetSystemFirmwareTable" ? reinterpret_cast<void *>(&RepFirmwareTable) : nullptr;
  });
}

void RepCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  Replayed([&] {
    const json *e = Expect({{"op", "cpuid"}, {"leaf", Hex(leaf)}, {"subleaf", Hex(subleaf)}});
    if (regs)
      for (int i = 0; i < 4; ++i) regs[i] = e ? static_cast<uint32_t>(Number((*e)["regs"][i])) : 0;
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

// Reads the file line by line: the first non-empty line must be the header with the expected
// format and version, and later ones must be objects with an "op". Entries read before an error
// stay in the output vectors.
bool ReadRecording(const std::string &path, std::vector<json> *entries,
                   std::vector<uint64_t> *lines, std::string *error) {
  std::error_code ignored;
  // Opening a directory for reading can succeed on Linux, and it would then be reported as an
  // empty recording.
  if (std::filesystem::is_directory(path, ignored)) {
    *error = path + ": a directory, not a recording";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the recording";
    return false;
  }
  std::string text;
  uint64_t line = 0;
  bool header = false;
  while (std::getline(in, text)) {
    // Blank lines are skipped but still counted, so reported line numbers agree with a text
    // editor.
    ++line;
    if (text.empty()) continue;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test catches.
    json e = json::parse(text, nullptr, false);
    if (e.is_discarded() || !e.is_object()) {
      *error = path + ":" + std::to_string(line) + ": not a JSON object";
      return false;
    }
    if (!header) {
      if (e.value("format", std::string()) != kFormatName) {
        *error = path + ": not a driver recording (no \"format\": \"" + kFormatName + "\" header)";
        return false;
      }
      if (e.value("version", 0u) != kFormatVersion) {
        *error = path + ": recording format version " + std::to_string(e.value("version", 0u)) +
                 ", this build reads version " + std::to_string(kFormatVersion);
        return false;
      }
      header = true;
      continue;
    }
    if (!e.contains("op")) {
      *error = path + ":" + std::to_string(line) + ": entry without \"op\"";
      return false;
    }
    entries->push_back(std::move(e));
    lines->push_back(line);
  }
  if (!header) {
    *error = path + ": empty recording";
    return false;
  }
  return true;
}

}  // namespace

// Writes two hex digits per byte, and a run of eight or more equal bytes as '*', the byte, the
// count and '.'. 4096 bytes of FF become "*FF4096."; the bytes 01 02 become "0102".
std::string EncodeBytes(const uint8_t *data, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  size_t i = 0;
  while (i < length) {
    size_t run = 1;
    while (i + run < length && data[i + run] == data[i]) ++run;
    if (run >= 8) {
      out += '*';
      out += kDigits[data[i] >> 4];
      out += kDigits[data[i] & 15];
      out += std::to_string(run);
      // The dot ends the count; without it, digits of the following bytes would be read as part of
      // the number.
      out += '.';
      i += run;
      continue;
    }
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
    ++i;
  }
  return out;
}

// Reverses EncodeBytes and also takes lower-case digits. On malformed text it returns false, and
// out may hold the bytes decoded so far.
bool DecodeBytes(const std::string &text, std::vector<uint8_t> *out) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    bool run = text[i] == '*';
    if (run) ++i;
    if (i + 2 > text.size()) return false;
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    i += 2;
    uint8_t byte = static_cast<uint8_t>(hi << 4 | lo);
    if (!run) {
      out->push_back(byte);
      continue;
    }
    size_t count = 0, digits = 0;
    // At most ten digits are read, so the count cannot overflow a 64-bit size_t before the range
    // check.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 10) {
      count = count * 10 + static_cast<size_t>(text[i++] - '0');
      ++digits;
    }
    // The upper limit, 1 GiB per run, keeps a damaged count from asking for a huge buffer.
    if (i >= text.size() || text[i] != '.' || count == 0 || count > (1u << 30)) return false;
    ++i;
    out->insert(out->end(), count, byte);
  }
  return true;
}

const FerroxDriverTable *StartRecording(const FerroxDriverTable *inner, const std::string &path,
                                        std::string *error) {
  Recorder &r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A complete table is required up front because the recording functions call the inner pointers
  // without testing them.
  if (const char *missing = FerroxDriverTableMissing(inner)) {
    if (error) *error = std::string("the driver to record lacks ") + missing;
    return nullptr;
  }
  r.out.close();
  // Closing a stream that was not open sets its fail bit, which is cleared before the new file is
  // opened.
  r.out.clear();
  r.out.open(path, std::ios::trunc);
  if (!r.out) {
    if (error) *error = path + ": cannot write the recording";
    return nullptr;
  }
  r.inner = inner;
  r.count = 0;
  // Only the tracking is dropped; the mappings themselves belong to the inner driver.
  r.mappings.clear();
  r.out
      << json{{"format", kFormatName}, {"version", kFormatVersion}, {"driver", inner->name}}.dump()
      << '\n';
  return &kRecordTable;
}

// Returns false if any write since the start, the flush or the close failed, as on a full disk.
// With no recording open it returns true.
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

const FerroxDriverTable *StartReplay(const std::string &path, std::string *error) {
  Replayer &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  std::string ignored;
  // From here on the error text can be written without testing for null.
  if (!error) error = &ignored;
  // Buffers the previous replay left mapped are released first, so pointers it handed out are
  // invalid after this call.
  for (auto &[h, m] : p.mappings)
    if (m.owned) ::munmap(m.linear, m.mapLength);
  p.entries.clear();
  p.lines.clear();
  p.next = 0;
  p.operations = 0;
  p.divergence.reset();
  p.mappings.clear();
  p.tick = 0;
  if (!ReadRecording(path, &p.entries, &p.lines, error)) return nullptr;
  return &kReplayTable;
}

std::optional<Divergence> ReplayDivergence() {
  std::lock_guard<std::mutex> lock(P().mutex);
  return P().divergence;
}

std::optional<Divergence> FinishReplay() {
  Replayer &p = P();
  std::lock_guard<std::mutex> lock(p.mutex);
  // A run that stops early has diverged too: the first unused entry is reported as the operation
  // that should have come next.
  if (!p.divergence && p.next < p.entries.size()) {
    Divergence d;
    d.operation = p.operations + 1;
    d.line = p.lines[p.next];
    d.expected = Describe(p.entries[p.next]);
    d.actual = "the end of the run";
    p.divergence = d;
  }
  return p.divergence;
}

namespace {

// Recorded texts (debug lines end in "\r\n") and the run's own are shown on one line.
std::string Escaped(const std::string &text) {
  std::string out;
  // Unsigned matters: with a signed char, bytes from 0x80 up would be negative, pass the test for
  // control characters and be escaped, breaking up UTF-8 text.
  for (unsigned char c : text) {
    // Doubling the backslash keeps a literal backslash and n in the text distinct from an escaped
    // newline.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      // Room for the backslash, the x, two digits and the terminator, as in \x1B.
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

std::string DescribeDivergence(const Divergence &d) {
  std::string where = d.line ? "line " + std::to_string(d.line) + " of the recording"
                             : "past the end of the recording";
  return "replay diverged at operation " + std::to_string(d.operation) + " of the run (" + where +
         "): expected " + Escaped(d.expected) + ", got " + Escaped(d.actual);
}

}  // namespace drivers::record
