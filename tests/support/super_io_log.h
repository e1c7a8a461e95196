// The board's access log read back as Super I/O operations: configuration sequences,
// hardware-monitor accesses with their bank select, and sensor-window reads, one line each.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/access_log.h"

namespace support {

// One line per operation, in order:
//   "sio DD:RR=VV"        a configuration sequence that read VV
//   "sio DD:RR<-VV"       a sequence that wrote VV
//   "sio DD:RR=VV<-WW"    one sequence that read VV and wrote WW back
//   "hwm B:RR=VV"         a hardware-monitor read of bank B (selected afresh)
//   "hwm B:RR<-VV"        a hardware-monitor write
//   "win OO=VV"           a sensor-window read at offset OO
//   "lock"                a mapping of markAddress (the FACS: the Global Lock taken or
//                         released), when markAddress is given
// (hexadecimal, upper case). Port accesses to these ports that form no such operation
// appear as "bad ..." lines, so a broken sequence fails any comparison; accesses to other
// ports are left out.
std::vector<std::string> SuperIoOperations(const std::vector<sim::Access> &log,
                                           uint64_t markAddress = 0);

// Whether the writes to the configuration index port leave the controller in configuration
// mode (two entry keys in a row enter it, the exit key leaves it), or half-way in.
bool LeftInConfigurationMode(const std::vector<sim::Access> &log);

}  // namespace support
