#include "sim/buses/bus_models.h"

#include "sim/board.h"
#include "sim/buses/chipset_gpio.h"
#include "sim/buses/hardware_monitor.h"
#include "sim/buses/smbus_host.h"
#include "sim/buses/super_io_chip.h"

namespace sim {
namespace {

// register, value
struct RegisterDefault {
  uint8_t reg, value;
};
constexpr RegisterDefault kCpuRegulatorDefaults[] = {
    // Board id 0 register set: core mode 0x1D/0x1E, offset 0x07-0x0A, fixed code 0x14
    // (1.200 V); graphics mode 0x39/0x3A, offset 0x2B/0x2C, fixed code 0x32 (1.100 V);
    // load-line bytes 0x0D/0x0E (core) and 0x2E (graphics), level 3.
    {0x1D, 0x00},
    {0x1E, 0x00},
    {0x14, 0xBF},
    {0x39, 0x00},
    {0x3A, 0x00},
    {0x32, 0xAB},
    {0x0D, 0x99},
    {0x0E, 0x99},
    {0x2E, 0x99},
    // Other board ids: core mode 0x24, offset 0x23, fixed code 0x25; graphics offset 0x43,
    // fixed code 0x45; load-line codes in bits 2:0 of 0x22 and 0x42, level 3.
    {0x24, 0x00},
    {0x25, 0xBF},
    {0x45, 0xAB},
    {0x22, 0xAD},
    {0x42, 0xAD},
};

}  // namespace

void InstallDefaultRegulatorRegisters(SmbusRegisterFile &cpu, SmbusRegisterFile &second) {
  for (const RegisterDefault &d : kCpuRegulatorDefaults) cpu.SetRegister(d.reg, d.value);
  // The second device holds steps from each rail's default: 0 is the default itself.
  for (uint8_t reg : {1, 2, 3}) second.SetRegister(reg, 0);
}

void InstallBusModels(Board &b) {
  b.Add(SuperIoChip::Attach(b));
  b.Add(HardwareMonitor::Attach(b));
  b.Add(std::make_shared<ChipsetGpio>(b));
  SmbusHostController &host = b.Add(SmbusHostController::Attach(b));
  auto regulators = std::make_shared<BoardRegulators>();
  regulators->cpu = std::make_shared<SmbusRegisterFile>();
  regulators->second = std::make_shared<SmbusRegisterFile>();
  InstallDefaultRegulatorRegisters(*regulators->cpu, *regulators->second);
  host.AddDevice(BoardRegulators::kSecondAddress, regulators->second);
  host.AddDevice(BoardRegulators::kVariant0Address, regulators->cpu);
  b.Add(regulators);
}

void SetBoardId(Board &board, uint8_t boardId) {
  board.Get<ChipsetGpio>().SetBoardIdPads(boardId);
  auto &host = board.Get<SmbusHostController>();
  auto &regulators = board.Get<BoardRegulators>();
  host.RemoveDevice(BoardRegulators::kVariant0Address);
  host.RemoveDevice(BoardRegulators::kOtherAddress);
  host.AddDevice(boardId == 0 ? BoardRegulators::kVariant0Address : BoardRegulators::kOtherAddress,
                 regulators.cpu);
}

void SetRegulatorVariant(Board &board, uint8_t variant) {
  SetBoardId(board, variant == 0 ? 0 : kSecondVariantBoardId);
}

SmbusRegisterFile &CpuRegulator(Board &board) { return *board.Get<BoardRegulators>().cpu; }
SmbusRegisterFile &SecondRegulator(Board &board) { return *board.Get<BoardRegulators>().second; }

}  // namespace sim
