/*
 * Models the controller's registers and the transactions started through them. A start acts on the
 * device's registers at once, but its end bits wait in pendingStatus_ until enough reads of host
 * status have been made, so polling and not the clock completes a transaction. The status byte
 * also carries the in-use semaphore, which a start leaves alone. Virtual time matters only for a
 * timed hold of that semaphore by another agent.
 */
#include "sim/buses/smbus_host.h"

#include "sim/board.h"
#include "sim/firmware/pci_space.h"

namespace sim {

SmbusHostController::SmbusHostController(Board &board) : board_(board), base_(kDefaultIoBase) {}

std::shared_ptr<SmbusHostController> SmbusHostController::Attach(Board &board, uint16_t ioBase) {
  // The PCI configuration space must be on the board before this runs. The base is set before the
  // ports are claimed, since Read and Write take register offsets from it.
  auto host = std::make_shared<SmbusHostController>(board);
  host->base_ = ioBase;
  PciConfigSpace &pci = board.Get<PciConfigSpace>();
  pci.AddFunction(kBus, kDevice, kFunction, PciConfigSpace::kIntelVendor, kDeviceId);
  pci.Write16(kBus, kDevice, kFunction, 0x04, 0x0001);                       // I/O space enabled
  pci.Write8(kBus, kDevice, kFunction, 0x0B, 0x0C);                          // serial bus
  pci.Write32(kBus, kDevice, kFunction, kIoBaseRegister, ioBase | 0x0001u);  // an I/O BAR
  board.ports.Attach(ioBase, static_cast<uint16_t>(ioBase + 0x1F), host);
  // A weak pointer, so the board's list of droppers does not keep the controller alive.
  board.recordDroppers.push_back([kept = std::weak_ptr<SmbusHostController>(host)] {
    if (auto h = kept.lock()) h->DropRecords();
  });
  return host;
}

// The address is cut to 7 bits, and a device already there is replaced. Without a device, a new
// register file with all registers 0 is made.
SmbusRegisterFile &SmbusHostController::AddDevice(uint8_t address,
                                                  std::shared_ptr<SmbusRegisterFile> device) {
  if (!device) device = std::make_shared<SmbusRegisterFile>();
  SmbusRegisterFile &ref = *device;
  devices_[address & 0x7F] = std::move(device);
  return ref;
}

void SmbusHostController::DropRecords() {
  transactions_.clear();
  for (auto &[address, device] : devices_) device->writes.clear();
}

SmbusRegisterFile *SmbusHostController::Device(uint8_t address) const {
  auto it = devices_.find(address & 0x7F);
  return it == devices_.end() ? nullptr : it->second.get();
}

std::shared_ptr<SmbusRegisterFile> SmbusHostController::RemoveDevice(uint8_t address) {
  auto it = devices_.find(address & 0x7F);
  if (it == devices_.end()) return nullptr;
  auto device = std::move(it->second);
  devices_.erase(it);
  return device;
}

void SmbusHostController::HoldSemaphoreElsewhere(std::optional<uint64_t> milliseconds) {
  status_ |= kInUse;
  heldElsewhere_ = true;
  // A newer hold outdates the timer of an older one. If a 10 ms hold is followed after 5 ms by an
  // endless one, the first timer finds generation 1 against 2 and frees nothing.
  uint64_t generation = ++holdGeneration_;
  if (!milliseconds) return;
  std::weak_ptr<SmbusHostController> self = weak_from_this();
  board_.clock.After(*milliseconds, [self, generation] {
    auto host = self.lock();
    if (!host || generation != host->holdGeneration_ || !host->heldElsewhere_) return;
    host->heldElsewhere_ = false;
    host->status_ &= ~kInUse;
  });
}

// Devices come in address order, each as its address and 256 registers, so register r of the first
// device is byte 4 + r.
std::vector<uint8_t> SmbusHostController::State() const {
  std::vector<uint8_t> out{static_cast<uint8_t>(status_ & kInUse), heldElsewhere_, aux_};
  for (const auto &[address, device] : devices_) {
    out.push_back(address);
    out.insert(out.end(), device->registers_.begin(), device->registers_.end());
  }
  return out;
}

uint32_t SmbusHostController::Read(uint16_t port, uint8_t) {
  switch (port - base_) {
    case kHostStatus: {
      // Finishing comes before the status is copied, so with 0 busy polls the first read shows the
      // end. With 2, two reads show busy and the third the end.
      if (pendingStatus_) {
        if (pollsLeft_ == 0)
          Finish();
        else
          --pollsLeft_;
      }
      // The caller must see the bit as it was before this read: clear means it now owns the
      // semaphore, set means it was taken already.
      uint8_t seen = status_;
      // A read that finds the semaphore clear takes it.
      status_ |= kInUse;
      return seen;
    }
    case kHostControl:
      return control_ & ~kStart;  // start reads as 0
    case kHostCommand:
      return command_;
    case kTransmitAddress:
      return address_;
    case kHostData0:
      return data0_;
    case kAuxControl:
      return aux_;
    default:
      return 0;
  }
}

void SmbusHostController::Write(uint16_t port, uint32_t value, uint8_t) {
  uint8_t byte = static_cast<uint8_t>(value);
  switch (port - base_) {
    case kHostStatus:
      // Written ones clear bits: 0x42 clears completion and frees the semaphore. Busy is outside
      // the mask and stays.
      status_ &= ~(byte & kWriteOneToClear);
      // Writing the semaphore bit frees it, whoever held it.
      if (byte & kInUse) heldElsewhere_ = false;
      break;
    case kHostControl:
      // Stored before Start runs, which takes the protocol from it; the start bit itself is not
      // kept.
      control_ = byte & ~kStart;
      if (byte & kStart) Start();
      break;
    case kHostCommand:
      command_ = byte;
      break;
    case kTransmitAddress:
      address_ = byte;
      break;
    case kHostData0:
      data0_ = byte;
      break;
    case kAuxControl:
      aux_ = byte;
      break;
    default:
      break;
  }
}

// Address byte 0x41 means a read from device 0x20. The cases are tried in order: a forced failure
// wins and leaves the device untouched, and the missing-device case must precede those that use
// the target.
void SmbusHostController::Start() {
  Transaction t{address_, command_, static_cast<uint8_t>(control_ & kProtocolMask),
                data0_,   0,        SemaphoreTaken()};
  status_ = static_cast<uint8_t>((status_ & kInUse) | kHostBusy);
  uint8_t device = address_ >> 1;
  bool reads = (address_ & 1) != 0;
  SmbusRegisterFile *target = Device(device);
  std::optional<uint8_t> end;
  if (nextFailure_) {
    end = *nextFailure_;
    nextFailure_.reset();
    if (*end == 0) end.reset();  // never completes
  } else if (t.protocol != kProtocolByteData || target == nullptr) {
    end = kDeviceError;  // no acknowledge, or a protocol this board's devices do not speak
  } else if (target->neverCompletes) {
    end.reset();
  } else if (!reads && target->refusedWrites.count(command_)) {
    end = kDeviceError;
  } else if (reads && target->refusedReads.count(command_)) {
    end = kDeviceError;
  } else {
    if (reads) {
      // The data register is filled now, even while the status still shows busy; the record was
      // built with the old value and is updated too.
      data0_ = target->Register(command_);
      t.data = data0_;
    } else {
      target->SetRegister(command_, data0_);
      target->writes.push_back({command_, data0_});
    }
    end = kCompletion;
  }
  transactions_.push_back(t);
  // With no end, busy stays set and nothing is pending, so polls show busy until another start.
  pendingStatus_ = end;
  pollsLeft_ = busyPolls_;
  if (!end) pendingStatus_.reset();
}

// Needs a pending status. The record list can be empty here if DropRecords ran between the start
// and this poll.
void SmbusHostController::Finish() {
  uint8_t end = *pendingStatus_;
  pendingStatus_.reset();
  status_ = static_cast<uint8_t>((status_ & ~kHostBusy) | end);
  if (!transactions_.empty()) transactions_.back().status = end;
}

}  // namespace sim
