// The driver library's entry points, answered by the simulated board.
#include <cstring>

#include "platform/ferrox.h"
#include "sim/board.h"
#include "sim/driver_override.h"

using sim::Access;
using sim::board;
using sim::Op;

extern "C" {

bool FERROX_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t width) {
  // A forward target answers the whole call before the board is locked, so this function then adds
  // nothing to the log. The other entry points start the same way.
  if (auto *o = sim::ForwardTarget()) return o->GetPortVal(port, value, width);
  auto lock = board().Lock();
  uint32_t v = board().PortRead(port, width);
  // The port is read even when the caller wants no value, so the device still sees the access.
  if (value) *value = v;
  return true;
}

bool FERROX_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t width) {
  if (auto *o = sim::ForwardTarget()) return o->SetPortVal(port, value, width);
  auto lock = board().Lock();
  board().PortWrite(port, value, width);
  return true;
}

bool FERROX_CALL SetPortValReg(uint16_t port, uint32_t value, uint8_t width,
                               uint32_t registers[7]) {
  if (auto *o = sim::ForwardTarget()) return o->SetPortValReg(port, value, width, registers);
  auto lock = board().Lock();
  // The write works on a copy that starts as the caller's seven registers, or zeros if none were
  // passed, and whatever it changes is copied back.
  uint32_t regs[7] = {};
  if (registers) std::memcpy(regs, registers, sizeof regs);
  board().PortWrite(port, value, width, regs);
  if (registers) std::memcpy(registers, regs, sizeof regs);
  return true;
}

bool FERROX_CALL FERROX_ReadMSR(uint32_t index, uint32_t value[2]) {
  if (auto *o = sim::ForwardTarget()) return o->ReadMsr(index, value);
  auto lock = board().Lock();
  uint64_t v = 0;
  // The read comes before the log entry because the entry holds its result. A missing MSR is
  // logged with value 0, and the caller's words are set to 0 too.
  bool ok = board().cpu.ReadMsr(index, v);
  Access a = board().NewAccess(Op::MsrRead);
  a.address = index;
  a.value = v;
  if (!ok) a.text = "no such MSR";
  board().log.Add(std::move(a));
  if (value) {
    // The low half comes first: 0x10002400 is returned as {0x10002400, 0}.
    value[0] = static_cast<uint32_t>(v);
    value[1] = static_cast<uint32_t>(v >> 32);
  }
  return ok;
}

bool FERROX_CALL FERROX_WriteMSR(uint32_t index, const uint32_t value[2]) {
  if (auto *o = sim::ForwardTarget()) return o->WriteMsr(index, value);
  auto lock = board().Lock();
  // Widened before the shift, since a 32-bit value cannot be shifted by 32. A null pointer writes
  // 0.
  uint64_t v = value ? (static_cast<uint64_t>(value[1]) << 32) | value[0] : 0;
  Access a = board().NewAccess(Op::MsrWrite);
  a.address = index;
  a.value = v;
  // Logged before the write runs, so a refused write has its entry too and any note from a handler
  // follows it.
  board().log.Add(a);
  bool ok = board().cpu.WriteMsr(index, v);
  if (!ok) board().Note("write to missing MSR");
  return ok;
}

uint8_t *FERROX_CALL MapPhysToLin(uint64_t physical, uint32_t length, void **handle) {
  if (auto *o = sim::ForwardTarget()) return o->MapPhysToLin(physical, length, handle);
  auto lock = board().Lock();
  uint64_t h = 0;
  uint8_t *linear = board().memory.Map(physical, length, h);
  Access a = board().NewAccess(linear ? Op::Map : Op::MapFailed);
  a.address = physical;
  a.width = length;
  a.value = h;
  board().log.Add(std::move(a));
  // The handle is a number carried in a pointer, not an address to follow; UnmapPhysicalMemory
  // turns it back. A failed mapping gives a null handle and a null address.
  if (handle) *handle = linear ? reinterpret_cast<void *>(static_cast<uintptr_t>(h)) : nullptr;
  return linear;
}

bool FERROX_CALL UnmapPhysicalMemory(void *handle, uint8_t *linear) {
  if (auto *o = sim::ForwardTarget()) return o->UnmapPhysicalMemory(handle, linear);
  auto lock = board().Lock();
  uint64_t h = reinterpret_cast<uintptr_t>(handle);
  bool ok = board().memory.Unmap(h, linear);
  // The kind of entry depends on the outcome, so a refused unmap is still logged, with the handle
  // it was given.
  Access a = board().NewAccess(ok ? Op::Unmap : Op::BadUnmap);
  a.value = h;
  board().log.Add(std::move(a));
  return ok;
}

uint64_t FERROX_CALL AllocatePhysMemory(uint32_t size, uint64_t *handle) {
  if (auto *o = sim::ForwardTarget()) return o->AllocatePhysMemory(size, handle);
  auto lock = board().Lock();
  uint64_t h = 0;
  uint64_t physical = board().allocator.Allocate(size, h);
  // A physical address of 0 means failure; the caller's handle is then set to 0 as well.
  Access a = board().NewAccess(physical ? Op::Alloc : Op::AllocFailed);
  a.address = physical;
  a.width = size;
  a.value = h;
  board().log.Add(std::move(a));
  if (handle) *handle = physical ? h : 0;
  return physical;
}

bool FERROX_CALL FreePhysMemory(uint64_t handle) {
  if (auto *o = sim::ForwardTarget()) return o->FreePhysMemory(handle);
  auto lock = board().Lock();
  bool ok = board().allocator.Free(handle);
  // A refused release is logged under its own kind with the handle that was passed.
  Access a = board().NewAccess(ok ? Op::Free : Op::BadFree);
  a.value = handle;
  board().log.Add(std::move(a));
  return ok;
}

void FERROX_CALL SEG32_CALLBACK(uint64_t hook, void *stepRecord) {
  if (auto *o = sim::ForwardTarget()) return o->Seg32Callback(hook, stepRecord);
  auto lock = board().Lock();
  sim::StepCallbackRecord r{hook, {}};
  if (stepRecord) {
    auto *p = static_cast<const uint8_t *>(stepRecord);
    // The caller must supply 17 readable bytes. They are copied, so the stored record does not
    // depend on the caller's buffer; a null pointer leaves the record empty.
    r.record.assign(p, p + 17);
  }
  board().stepCallbacks.push_back(r);
  Access a = board().NewAccess(Op::StepCallback);
  a.value = hook;
  // The last byte of the record goes in as the address; without a record the address is not set
  // here.
  if (r.record.size() == 17) a.address = r.record[16];
  board().log.Add(std::move(a));
  // Called last, when the record and its log entry are already in place, and with the board still
  // locked.
  if (board().onStepCallback) board().onStepCallback(r);
}

}  // extern "C"
