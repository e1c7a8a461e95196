/*
 * Plays the host towards the plug-in on a simulated board and aborts as soon as a call breaks a
 * rule. Begin resets the session for an input, Load restarts the library and collects the items it
 * registers, and the call methods then pick from that list. Load and the call methods run between
 * BeforeCall, which notes the live mappings, and AfterCall, which looks for new ones left behind.
 * ArmFirmwareAnswer and ArmDeviceAnswer change the board between calls, so that later calls meet
 * other answers.
 */
#include "fuzz/support/brellis_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "framework/item_model.h"
#include "sim/board.h"
#include "sim/buses/bus_models.h"
#include "sim/buses/chipset_gpio.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/buses/super_io_chip.h"
#include "sim/cpu/oc_mailbox.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/firmware/global_lock.h"
#include "sim/firmware/variable_store.h"

namespace fuzzing {
namespace {

// Aborting, rather than returning an error, makes the fuzzer treat the input as a crash and keep
// it.
[[noreturn]] void Finding(const std::string &what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::abort();
}

// Global Lock events were turned off for one call; the next AfterCall turns them on again.
bool g_lockEventsOffForOneCall = false;

// Words of the host's record the library never touches.
constexpr uint32_t kReserved1 = 0x11111111, kReserved4 = 0x44444444, kReserved5 = 0x55555555;

}  // namespace

BrellisSession::BrellisSession() : library_(BRELLIS_LIBRARY_PATH) { ReportEdgesAtExit(library_); }

// Clears the session's own record only; the library itself is restarted by Load. With items_
// empty, GetInfo, GetItem and SetItem return without doing anything.
void BrellisSession::Begin() {
  g_lockEventsOffForOneCall = false;
  host::Clear();
  items_.clear();
  loaded_ = false;
}

void BrellisSession::Load() {
  BeforeCall();
  // Cleared before the restart, so that items_ receives only what this load registers.
  host::Clear();
  library_.Restart();
  items_ = host::Registered();
  loaded_ = true;
  AfterCall("load", 0);
}

void BrellisSession::End() { library_.TallyEdges(); }

// Another library's kept mappings may be live already; the plug-in keeps none.
void BrellisSession::BeforeCall() {
  // Taken afresh before each call, so a mapping made by another library in between is not blamed
  // on the plug-in.
  mappedBefore_.clear();
  for (const auto &[handle, m] : sim::board().memory.LiveMappings())
    mappedBefore_.push_back(handle);
}

void BrellisSession::AfterCall(const char *what, uint32_t id) {
  sim::Board &b = sim::board();
  if (g_lockEventsOffForOneCall) {
    b.Get<sim::Pm1aEventBlock>().SetGlobalLockEnabled(true);
    g_lockEventsOffForOneCall = false;
  }
  char where[64];
  std::snprintf(where, sizeof where, " after %s of item %08X", what, id);
  for (const auto &[handle, m] : b.memory.LiveMappings())
    if (std::find(mappedBefore_.begin(), mappedBefore_.end(), handle) == mappedBefore_.end())
      Finding(std::string("mapping left behind") + where);
  if (b.log.Count(sim::Op::BadUnmap) != 0) Finding(std::string("unmap of a dead mapping") + where);
}

// The index wraps round the registered items, so any number from the input is usable: with 5
// items, 12 picks item 2.
void BrellisSession::GetInfo(size_t item) {
  if (items_.empty()) return;
  BeforeCall();
  ItemDescriptor d{};
  items_[item % items_.size()].getInfo(&d);
  // The name and option texts are the host's to read: each must end inside the library.
  if (d.name) (void)std::strlen(d.name);
  // Bits 16 to 23 of the id decide whether options is read as a list of strings: 0x00080001 gives
  // 0x08 and qualifies. The limit of 256 keeps the loop short if count is huge.
  if (d.options && ((d.id >> 16) & 0xFF) == 0x08)
    for (uint32_t i = 0; i < d.count && i < 256; ++i)
      if (d.options[i]) (void)std::strlen(d.options[i]);
  AfterCall("GetInfo", d.id);
}

// Shared body of GetItem and SetItem: builds a host record, makes the call, then checks that the
// record came back with its fixed parts intact.
void BrellisSession::Call(size_t item, bool set, uint32_t value, uint32_t operation,
                          uint32_t dataSize, const std::vector<uint8_t> &data) {
  if (items_.empty()) return;
  const host::RegisteredItem &callbacks = items_[item % items_.size()];
  BeforeCall();
  // The descriptor is fetched first because its id names the item in AfterCall's message. This
  // GetInfo falls under the same mapping check as the call that follows.
  ItemDescriptor d{};
  callbacks.getInfo(&d);
  // Exactly the capacity the record claims, so that a byte beyond it is caught.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[dataSize]);
  // The data is cut or padded with zeros to dataSize: 96 bytes with a dataSize of 4 give the first
  // 4, and 2 bytes with a dataSize of 4 are followed by two zeros.
  for (uint32_t i = 0; i < dataSize; ++i) buffer[i] = i < data.size() ? data[i] : 0;
  ItemStatus s{};
  s.result = 0x5A5A;
  // Three different values, so that one reserved word copied over another shows up as well.
  s.reserved1 = kReserved1;
  s.reserved4 = kReserved4;
  s.reserved5 = kReserved5;
  s.value = value;
  s.operation = operation;
  s.dataSize = dataSize;
  s.dataBuffer = buffer.get();
  ItemStatus *back = set ? callbacks.setItem(&s) : callbacks.getItem(&s);
  const char *what = set ? "SetItem" : "GetItem";
  if (back != &s) Finding(std::string(what) + " handed back another record");
  if (s.reserved1 != kReserved1 || s.reserved4 != kReserved4 || s.reserved5 != kReserved5)
    Finding(std::string(what) + " touched a reserved word");
  if (s.dataBuffer != buffer.get()) Finding(std::string(what) + " replaced the host's buffer");
  // A host reads dataSize bytes back after a get, so a larger figure would send it beyond its
  // buffer. A smaller one is accepted.
  if (!set && s.dataSize > dataSize) Finding("GetItem claims more bytes than the buffer holds");
  AfterCall(what, d.id);
}

void BrellisSession::GetItem(size_t item, uint32_t value, uint32_t dataSize,
                             const std::vector<uint8_t> &data) {
  Call(item, false, value, 0, dataSize, data);
}

void BrellisSession::SetItem(size_t item, uint32_t value, uint32_t operation, uint32_t dataSize,
                             const std::vector<uint8_t> &data) {
  Call(item, true, value, operation, dataSize, data);
}

// The reason must not be 1: DllMain would then run the item modules again, and the count check
// below would report the new registrations. In a mapping report the reason stands where the item
// id otherwise does.
void BrellisSession::OtherEntry(uint32_t reason) {
  BeforeCall();
  size_t registered = host::Registered().size();
  auto entry = library_.Function<int32_t (*)(void *, uint32_t, void *)>("DllMain");
  if (entry(nullptr, reason, nullptr) != 1) Finding("entry routine did not return 1");
  if (host::Registered().size() != registered) Finding("entry routine registered items again");
  AfterCall("entry routine", reason);
}

void BrellisSession::Mains(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  BeforeCall();
  // The exports are expected to do nothing, so the board's log must not grow. Comparing after each
  // one lets the message name the export that reached the board.
  size_t before = sim::board().log.Entries().size();
  for (const char *name : {"main", "mainA", "mainW"}) {
    library_.Function<void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>(name)(a, b, c, d);
    if (sim::board().log.Entries().size() != before)
      Finding(std::string(name) + " reached the board");
  }
  AfterCall("main", 0);
}

// Takes one choice from the script and changes the variables, the mailbox or the Global Lock
// accordingly. Apart from case 5, nothing here is undone by AfterCall.
void ArmFirmwareAnswer(Script &s) {
  sim::Board &b = sim::board();
  switch (s.Pick(7)) {
    case 0: {  // one variable gone, shorter or longer, or a byte of it changed
      auto &store = b.Get<sim::VariableStore>();
      if (store.All().empty()) break;
      auto it = store.All().begin();
      std::advance(it, s.Pick(store.All().size()));
      // A copy, because Erase removes the entry that the iterator refers to.
      sim::VariableStore::Key key = it->first;
      sim::Variable *v = store.Find(key.guid, key.name);
      switch (s.Pick(3)) {
        case 0:
          store.Erase(key.guid, key.name);
          break;
        case 1:
          v->data.resize(s.U16() % 2048);
          break;
        case 2:
          // The emptiness test also guards the remainder, which would otherwise divide by zero.
          if (!v->data.empty()) v->data[s.U16() % v->data.size()] = s.U8();
          break;
      }
      break;
    }
    case 1: {  // from the n-th mailbox request on, the firmware answers with this value
      uint32_t from = s.U8(), value = s.U32();
      auto &mailbox = b.Get<sim::BiosMailboxModel>();
      uint64_t address = mailbox.Address();
      // The numbers are captured by value because the hook runs long after this function has
      // returned. Requests logged before the arming count too: with from at 2, the answer is
      // overwritten once three requests are on record.
      mailbox.onRequest = [&b, from, value, address](const sim::MailboxRequestRecord &) {
        if (b.Get<sim::BiosMailboxModel>().Requests().size() > from)
          b.memory.Write32(address + 8, value);
      };
      break;
    }
    case 2:
      // A hold of 0 to 4999 falls on either side of the 3000 attempts a caller makes, so a call
      // may get the lock or give up.
      b.Get<sim::FirmwareLockAgent>().Hold(s.U16() % 5000);
      break;
    // Held past one caller's 3000 attempts, then released: one call gives up, the next
    // waits and gets it. (Held for good, every later call would spend its 3000 attempts.)
    case 3:
      b.Get<sim::FirmwareLockAgent>().Hold(3000 + s.U16() % 1000);
      break;
    case 4:
      b.Get<sim::FirmwareLockAgent>().SetWord(s.U32());
      break;
    case 5:  // for the next call only: each call would poll 10000 times
      b.Get<sim::Pm1aEventBlock>().SetGlobalLockEnabled(false);
      // Tells AfterCall to turn the events on again, whichever call comes next, a load included.
      g_lockEventsOffForOneCall = true;
      break;
    case 6: {  // a variable byte the items may read, set anywhere in the first 2 KiB
      auto &store = b.Get<sim::VariableStore>();
      if (store.All().empty()) break;
      auto it = store.All().begin();
      std::advance(it, s.Pick(store.All().size()));
      sim::VariableStore::Key key = it->first;
      store.SetByte(key.guid, key.name, s.U16() % 2048, s.U8());
      break;
    }
  }
}

namespace {

// Makes one change to the overclocking mailbox model: how long it is busy, what it answers, or the
// words and domains it holds.
void ArmOcMailbox(Script &s, sim::OcMailboxModel &oc) {
  using M = sim::OcMailboxModel;
  const uint8_t commands[] = {M::kGetCapabilities, M::kGetVfSettings, M::kSetVfSettings,
                              M::kGetFivrConfig,   M::kSetFivrConfig, M::kGetAvxOffset,
                              M::kSetAvxOffset};
  switch (s.Pick(6)) {
    case 0:  // busy for a few reads, or for longer than any caller waits
      oc.StayBusyFor(s.Pick(2) ? s.U8() % 8 : 100000);
      break;
    case 1:
      oc.AnswerWith(commands[s.Pick(std::size(commands))], s.Pick(2) ? s.U8() : 0x01);
      break;
    case 2: {
      const M::Disagree which[] = {M::Disagree::Data, M::Disagree::Command, M::Disagree::Both};
      oc.DisagreeOnReadBack(which[s.Pick(3)]);
      break;
    }
    case 3: {
      M::Domain &d = oc.domains[s.Pick(oc.domains.size())];
      // Presence and capabilities are drawn separately, so an absent domain can still carry
      // capability bits.
      d.present = s.Pick(2);
      d.capabilities = s.U32();
      break;
    }
    case 4:
      oc.domains[s.Pick(oc.domains.size())].vfWord = s.U32();
      break;
    // The conditional picks the word itself, not a copy. Since C++17 the right side of an
    // assignment is evaluated first, so the script gives up the new value before the choice of
    // word.
    case 5:
      (s.Pick(2) ? oc.fivrWord : oc.avxWord) = s.U32();
      break;
  }
}

}  // namespace

// Changes one answer of the processor or a bus device. Where Find returns null for a device the
// board lacks, the choice has no effect and takes no further script bytes.
void ArmDeviceAnswer(Script &s) {
  sim::Board &b = sim::board();
  switch (s.Pick(11)) {
    case 0: {  // one of the processor's MSRs reads another value
      const auto &msrs = b.cpu.Msrs();
      if (msrs.empty()) break;
      auto it = msrs.begin();
      std::advance(it, s.Pick(msrs.size()));
      uint32_t index = it->first;
      // Either a whole new value or the old one with a single bit flipped: bit 3 of 0x10 gives
      // 0x18. The flip reaches code that tests one flag and would rarely pass with a random word.
      b.cpu.SetMsr(index, s.Pick(2) ? s.U64() : it->second ^ (uint64_t{1} << s.Pick(64)));
      break;
    }
    case 1:
      if (auto *smbus = b.Find<sim::SmbusHostController>()) {
        if (s.Pick(2))
          smbus->HoldSemaphoreElsewhere(s.U16() % 5000);
        else
          smbus->HoldSemaphoreElsewhere();
      }
      break;
    case 2:
      if (auto *smbus = b.Find<sim::SmbusHostController>()) smbus->FailNextTransaction(s.U8());
      break;
    case 3:
      if (auto *smbus = b.Find<sim::SmbusHostController>()) smbus->SetBusyPolls(s.U16() % 2000);
      break;
    case 4:
      if (b.Find<sim::BoardRegulators>()) sim::SetBoardId(b, s.U8() % 8);
      break;
    case 5:
      if (b.Find<sim::BoardRegulators>()) {
        sim::SmbusRegisterFile &regulator =
            s.Pick(2) ? sim::CpuRegulator(b) : sim::SecondRegulator(b);
        // Mostly the registers the voltage items read back (mode commands, fixed and offset
        // codes, their extensions), with the mode bits they test; a set register says
        // nothing until an item reads it, so the fuzzer could not find them by coverage.
        const uint8_t registers[] = {0x1D, 0x1E, 0x39, 0x3A, 0x14, 0x07, 0x32, 0x2B, 0x25,
                                     0x23, 0x24, 0x26, 0x45, 0x43, 0x44, 0x46, 0x20, s.U8()};
        // Both tables draw their last entry from the script while they are being built, so those
        // two bytes are used up even when a fixed entry is picked.
        const uint8_t values[] = {0x40, 0x60, 0x20, 0x10, 0x01, 0x00, 0xFF, 0x80, s.U8()};
        uint8_t reg = registers[s.Pick(std::size(registers))];
        regulator.SetRegister(reg, values[s.Pick(std::size(values))]);
      }
      break;
    case 6:
      if (auto *smbus = b.Find<sim::SmbusHostController>()) {
        const uint8_t addresses[] = {sim::BoardRegulators::kVariant0Address,
                                     sim::BoardRegulators::kOtherAddress,
                                     sim::BoardRegulators::kSecondAddress};
        smbus->RemoveDevice(addresses[s.Pick(3)]);
      }
      break;
    case 7:
      if (auto *monitor = b.Find<sim::HardwareMonitor>()) {
        // Separate declarations fix the order in which the script bytes are taken; within one
        // argument list that order would be unspecified.
        uint8_t offset = s.U8(), value = s.U8();
        if (s.Pick(2))
          monitor->SetReading(offset, value);
        else
          monitor->SetRegister(s.U8() % 16, offset, value);
      }
      break;
    case 8:
      if (auto *sio = b.Find<sim::SuperIoChip>()) {
        uint8_t device = s.U8(), reg = s.U8(), value = s.U8();
        if (s.Pick(2))
          sio->SetRegister(device, reg, value);
        else
          sio->SetPinInput(device, value & 1);
      }
      break;
    case 9:
      if (auto *gpio = b.Find<sim::ChipsetGpio>()) {
        const uint32_t pads[] = {0x08070013, 0x08070014, 0x08070015, 0x080B000D};
        gpio->SetPadInput(pads[s.Pick(4)], s.U8() & 1);
      }
      break;
    case 10:
      if (auto *oc = b.Find<sim::OcMailboxModel>()) ArmOcMailbox(s, *oc);
      break;
  }
}

}  // namespace fuzzing
