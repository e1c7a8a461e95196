/*
 * Builds a temporary directory tree that stands in for the device files, ACPI tables and board
 * identity of a Linux system, filled from a simulated board. The constructor makes the
 * directories, then the sparse files, then copies memory, tables and identity into them; the
 * destructor removes the tree. Tests change the tree through the same relative paths and inspect
 * it with Read. Digest condenses the content into one string, so that two calls on the same root
 * show whether a run changed something.
 */
#include "tests/drivers/fake_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "buses/smbus_controller.h"
#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/global_lock.h"

namespace support {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kPhysicalSpace = 0x100000000ull;  // 4 GiB, sparse
// The msr device takes the register number as the file offset, and that number has 32 bits. In a
// plain file neighbouring registers overlap, since each access is 8 bytes wide but the numbers are
// 1 apart.
constexpr uint64_t kMsrSpace = 0x100000000ull;

// Extending an empty file leaves a hole that reads as zeros and takes up no disk space until
// something is written there.
void Sparse(const std::string &path, uint64_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error(path);
  ::close(fd);
}

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

}  // namespace

FakeRoot::FakeRoot(const sim::Board &board) {
  // Has to be a writable array: mkdtemp replaces the six X characters in place with the unique
  // suffix.
  char pattern[] = "/tmp/ferrox-root-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  fs::create_directories(File("dev/cpu/0"));
  fs::create_directories(File("sys/firmware/acpi/tables"));
  fs::create_directories(File("sys/class/dmi/id"));
  Sparse(File("dev/mem"), kPhysicalSpace);
  // One byte for each of the 65536 x86 I/O ports, with the port number as offset.
  Sparse(File("dev/port"), 0x10000);
  Sparse(File("dev/cpu/0/msr"), kMsrSpace);
  for (const auto &region : board.memory.Regions()) {
    // Regions that are too large to copy or end past the file are left out. The bounds are
    // inclusive: 16 MiB at 0xFF000000 ends exactly at 4 GiB and is copied.
    if (region->size > (16u << 20) || region->base + region->size > kPhysicalSpace) continue;
    auto bytes = board.memory.ReadBytes(region->base, region->size);
    Write("dev/mem", region->base, bytes.data(), bytes.size());
  }
  // The kernel exports each table under its signature.
  for (const char *signature : {"FACP", "DSDT", "FACS", "RSDT"}) {
    // Packs the signature with its first character in the lowest byte, so "FACP" becomes
    // 0x50434146. The provider constant below has its letters in the opposite order.
    uint32_t id = static_cast<uint32_t>(signature[0]) | static_cast<uint32_t>(signature[1]) << 8 |
                  static_cast<uint32_t>(signature[2]) << 16 |
                  static_cast<uint32_t>(signature[3]) << 24;
    constexpr uint32_t kAcpi = 0x41435049;
    if (!board.system.tableProvider) break;
    // Asked twice: a null buffer yields the size, then the second call fills a buffer of that
    // size. A size of 0 means the board has no such table, and no file is made.
    uint32_t length = board.system.tableProvider(kAcpi, id, nullptr, 0);
    if (length == 0) continue;
    std::vector<uint8_t> table(length);
    board.system.tableProvider(kAcpi, id, table.data(), length);
    std::ofstream(File(std::string("sys/firmware/acpi/tables/") + signature), std::ios::binary)
        .write(reinterpret_cast<const char *>(table.data()), length);
  }
  SetIdentity("KESTA", "Q710R-LX M2");
  // The operating system has enabled Global Lock events (GBL_EN), as on the simulated
  // board; without it every item that takes the lock would poll for ten real seconds.
  if (const auto *tables = board.Find<sim::AcpiTables>()) {
    const uint16_t enable = sim::Pm1aEventBlock::kGlobalLockBit;
    // The PM1 event block starts with the 16-bit status register, and the enable register follows
    // two bytes later, hence the offset of 2.
    Write("dev/port", tables->Current().pm1aEventBlock + 2u, &enable, sizeof enable);
  }
}

FakeRoot::~FakeRoot() {
  // The error-code overloads do not throw on a file that is missing or cannot be removed, which
  // matters in a destructor. The debug log needs its own removal because it lies beside the tree.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  fs::remove(DebugLog(), ignored);
}

void FakeRoot::SetIdentity(const std::string &vendor, const std::string &name) {
  WriteText(File("sys/class/dmi/id/board_vendor"), vendor + "\n");
  WriteText(File("sys/class/dmi/id/board_name"), name + "\n");
}

void FakeRoot::QuietDevices() {
  // The plain file has to go first, since a symbolic link cannot be created over an existing name.
  fs::remove(File("dev/cpu/0/msr"));
  fs::create_symlink("/dev/zero", File("dev/cpu/0/msr"));
  const uint16_t absent = buses::SmbusController::kAbsentFunctionWord;
  Write("dev/mem",
        buses::SmbusController::kPciBus0Base + buses::SmbusController::kIoBaseRegisterOffset,
        &absent, sizeof absent);
}

std::vector<uint8_t> FakeRoot::Read(const std::string &relative, uint64_t offset,
                                    size_t length) const {
  std::vector<uint8_t> out(length);
  int fd = ::open(File(relative).c_str(), O_RDONLY);
  if (fd < 0 ||
      ::pread(fd, out.data(), length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
    throw std::runtime_error("read " + relative);
  ::close(fd);
  return out;
}

void FakeRoot::Write(const std::string &relative, uint64_t offset, const void *data,
                     size_t length) {
  // Opened without O_CREAT, so a mistyped path throws instead of quietly creating a new file.
  // Bytes around the written range keep their values.
  int fd = ::open(File(relative).c_str(), O_RDWR);
  if (fd < 0 ||
      ::pwrite(fd, data, length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
    throw std::runtime_error("write " + relative);
  ::close(fd);
}

std::string FakeRoot::Digest() const {
  // Sparse files: hash the allocated extents only, found with SEEK_DATA/SEEK_HOLE.
  uint64_t hash = 1469598103934665603ull;
  for (const auto &entry : fs::recursive_directory_iterator(path_)) {
    // Directories and links are skipped, so an msr file that QuietDevices has turned into a link
    // no longer counts.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY);
    off_t end = ::lseek(fd, 0, SEEK_END);
    off_t at = 0;
    std::vector<uint8_t> buffer(1 << 16);
    while (at < end) {
      // SEEK_DATA fails when only a hole is left, which ends the file. The end of a file counts as
      // a hole, so SEEK_HOLE also closes the last extent.
      off_t data = ::lseek(fd, at, SEEK_DATA);
      if (data < 0) break;
      off_t hole = ::lseek(fd, data, SEEK_HOLE);
      for (off_t p = data; p < hole;) {
        ssize_t n = ::pread(fd, buffer.data(), std::min<off_t>(hole - p, 1 << 16), p);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          // Zero bytes hash like holes, so a file that only gained zeros counts as unchanged.
          if (buffer[i] == 0) continue;
          // The offset is mixed in before the value, so the same byte at another place gives
          // another digest.
          hash = (hash ^ static_cast<uint64_t>(p + i)) * 1099511628211ull;
          hash = (hash ^ buffer[i]) * 1099511628211ull;
        }
        p += n;
      }
      at = hole;
    }
    ::close(fd);
    // The path is part of the hash, so a new file shows even if it is empty. It also means that
    // digests of two different roots cannot be compared.
    hash = (hash ^ std::hash<std::string>{}(entry.path().string())) * 1099511628211ull;
  }
  return std::to_string(hash);
}

}  // namespace support
