// The operating-system side: captured debug output, module lookup and the firmware-table service.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

enum class FirmwareTableService : uint8_t {
  Present,         // GetSystemFirmwareTable exists and answers from the board's ACPI tables
  PresentFailing,  // exists and returns 0 for every call
  Absent,          // kernel32 has no such export
};

class SystemServicesModel {
 public:
  // Answers GetSystemFirmwareTable(provider, id, buffer, size) when the service is Present:
  // the table's size, copying it only when it fits. Installed by the ACPI model.
  using TableProvider =
      std::function<uint32_t(uint32_t provider, uint32_t id, void *buffer, uint32_t size)>;

  FirmwareTableService service = FirmwareTableService::Present;
  bool kernel32Loadable = true;
  TableProvider tableProvider;
  std::vector<std::string> debugOutput;
  // Off, debug output is logged without its text and not kept: a harness that reads no
  // trace saves two copies of every line.
  bool keepDebugText = true;

  void Reset() {
    service = FirmwareTableService::Present;
    kernel32Loadable = true;
    tableProvider = nullptr;
    debugOutput.clear();
    keepDebugText = true;
  }
};

}  // namespace sim
