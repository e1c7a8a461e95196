/*
 * Reserves the buffer region, writes two tables of 32-bit words at fixed places in it and
 * publishes each table's address under an ACPI name, so that a reader can go from name to table to
 * buffer.
 */
#include "sim/flash/firmware_buffers.h"

#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"

namespace sim {

FirmwareBuffers::FirmwareBuffers(Board &board) : board_(board) {
  PhysicalMemory &m = board_.memory;
  m.AddRegion(kBase, kSize, "firmware-flash-buffers").traffic = true;
  const uint64_t flashTable[8] = {0x48464251 /* "QBFH" */, 1, kFlashData, kFlashRequest,
                                  kCapability, kLoadRequest, kImageWindow, kVerifyRequest};
  // Every address lies below 4 GiB, so the cast loses nothing. Written little-endian, the first
  // word reads as the text QBFH in memory, and the word at offset 8 is 0x7FC20000, the flash data
  // buffer.
  for (int i = 0; i < 8; ++i) m.Write32(kFlashBufferTable + 4 * i, static_cast<uint32_t>(flashTable[i]));
  const uint64_t variableTable[6] = {0x4D564E51 /* "QNVM" */, 1, kVariableCommand,
                                     kVariableRequest, kVariableName, kVariableData};
  for (int i = 0; i < 6; ++i)
    m.Write32(kVariableBufferTable + 4 * i, static_cast<uint32_t>(variableTable[i]));
  AcpiTables &acpi = board_.Get<AcpiTables>();
  acpi.SetName("QBFH", static_cast<uint32_t>(kFlashBufferTable));
  acpi.SetName("QNVM", static_cast<uint32_t>(kVariableBufferTable));
}

}  // namespace sim
