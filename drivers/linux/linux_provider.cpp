#include "drivers/linux/linux_provider.h"

#include "drivers/linux/busy_wait_watch.h"

#include <cpuid.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace drivers::linux_provider {
namespace {

// The letters as a number with the first in the top byte, 0x41435049. Table ids run the other way,
// as FirmwareTable shows.
constexpr uint32_t kProviderAcpi = ('A' << 24) | ('C' << 16) | ('P' << 8) | 'I';

// Made by Map and ended by Unmap or CloseLocked. The page-rounded pair is what munmap needs; the
// caller's exact range serves the address check and the change report.
struct Mapping {
  void *base;         // page-aligned start of the mmap
  size_t length;      // length of the mmap
  uint64_t physical;  // what the caller asked for
  uint32_t userLength;
  std::vector<uint8_t> before;  // dry run: the bytes at map time
};

struct State {
  std::mutex mutex;
  Options options;
  bool open = false;
  int portFd = -1;
  int memFd = -1;
  int msrFd = -1;
  FILE *debug = nullptr;
  uint64_t nextHandle = 1;
  std::map<uint64_t, Mapping> mappings;
  std::vector<SuppressedWrite> suppressed;  // the first kKeptSuppressedWrites
  size_t suppressedCount = 0;               // every one
  bool ioPrivilege = false;
  bool realRoot = false;
  BusyWaitWatch mailboxWait;
};

State &S() {
  static State state;
  return state;
}

uint32_t Now() {
  if (S().options.tickCount) return S().options.tickCount();
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u +
                               static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

// Any operation but a poll of the overclocking mailbox ends a wait on it.
void Moved(State &s) { s.mailboxWait.OtherOperation(Now()); }

// Expects a path without a leading slash: root "/tmp/r" and "dev/mem" give "/tmp/r/dev/mem". It
// reads State without locking, and an empty root means the real one.
std::string Path(const std::string &relative) {
  std::string root = S().options.root;
  if (root.empty()) root = "/";
  if (root.back() != '/') root += '/';
  return root + relative;
}

std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%" PRIX64, v);
  return b;
}

void Suppress(std::string text) {
  State &s = S();
  ++s.suppressedCount;
  if (s.suppressed.size() < kKeptSuppressedWrites) s.suppressed.push_back({std::move(text)});
}

std::string Trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// A file that cannot be opened gives empty text, not an error. Trimming removes the newline that
// ends sysfs values.
std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return Trimmed(ss.str());
}

std::string Upper(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The vendor only has to contain kBoardVendor, but the name must equal one of kBoardNames; case is
// ignored. kBoardVendor itself is not converted, so it has to be written in capitals to match.
bool IdentityMatches(std::string *why) {
  std::string vendor = ReadText(Path("sys/class/dmi/id/board_vendor"));
  std::string name = ReadText(Path("sys/class/dmi/id/board_name"));
  bool vendorOk = Upper(vendor).find(kBoardVendor) != std::string::npos;
  bool nameOk = false;
  for (const char *n : kBoardNames) nameOk = nameOk || Upper(name) == Upper(n);
  if (vendorOk && nameOk) return true;
  *why = "this is not a " + std::string(kBoardVendor) + " " + kBoardNames[0] +
         " board (DMI board_vendor \"" + vendor + "\", board_name \"" + name +
         "\"); force it (--force-board, FERROX_LINUX_FORCE=1) to run anyway";
  return false;
}

// Opens a device file and turns the usual failures into what the user must change.
int OpenDevice(const std::string &relative, int flags, const char *what, std::string *error) {
  std::string path = Path(relative);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0) return fd;
  // Saved at once, because building the message below may change errno.
  int e = errno;
  if (e == EACCES || e == EPERM)
    *error = path + ": permission denied: " + what + " needs root (CAP_SYS_RAWIO)";
  else if (e == ENOENT && relative.rfind("dev/cpu/", 0) == 0)
    *error = path + ": no such file: the msr kernel module is not loaded (modprobe msr)";
  else
    *error = path + ": " + std::strerror(e);
  return -1;
}

bool PortRead(uint16_t port, uint32_t *value, uint8_t width) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  uint32_t v = 0;
  uint8_t n = width == 4 ? 4 : width == 2 ? 2 : 1;
  bool ok = ::pread(s.portFd, &v, n, port) == n;
  if (!ok) v = n == 1 ? 0xFF : n == 2 ? 0xFFFF : 0xFFFFFFFF;
  if (value) *value = v;
  return ok;
}

// Needs the mutex held; shared by PortWrite and the SMI path, which already has it.
bool PortWriteLocked(uint16_t port, uint32_t value, uint8_t width) {
  State &s = S();
  uint8_t n = width == 4 ? 4 : width == 2 ? 2 : 1;
  if (!s.options.allowWrites) {
    Suppress("port " + Hex(port) + " <- " + Hex(value) + " (" + std::to_string(n) +
             (n == 1 ? " byte)" : " bytes)"));
    // Reports success so that a dry run follows the same path as a real one.
    return true;
  }
  return ::pwrite(s.portFd, &value, n, port) == n;
}

bool PortWrite(uint16_t port, uint32_t value, uint8_t width) {
  std::lock_guard<std::mutex> lock(S().mutex);
  Moved(S());
  return PortWriteLocked(port, value, width);
}

// A software SMI with the general registers preloaded: words 0-6 load EAX (its low byte
// replaced by the value), EBX, ECX, EDX (its low 16 bits replaced by the port), ESI, EDI,
// EBP; what the handler leaves in them comes back in the block. /dev/port cannot preload
// registers, so on the real root this is the out instruction itself; under a test root it
// is the port write that the file records.
bool PortWriteWithRegisters(uint16_t port, uint32_t value, uint8_t width, uint32_t regs[7]) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  uint32_t block[7] = {};
  if (regs) std::memcpy(block, regs, sizeof block);
  if (!s.options.allowWrites) {
    std::string text = "smi port " + Hex(port) + " <- " + Hex(value & 0xFF) + " registers";
    for (uint32_t r : block) text += " " + Hex(r);
    Suppress(text);
    return true;
  }
  if (!s.ioPrivilege) {
    // Without the preloaded registers the firmware would act on stale ones: never raise it.
    if (s.realRoot) return false;
    return PortWriteLocked(port, value, width);
  }
#if defined(__x86_64__)
  uint64_t a = (block[0] & ~0xFFu) | (value & 0xFF), b = block[1], c = block[2];
  uint64_t d = (block[3] & ~0xFFFFu) | port, si = block[4], di = block[5], bp = block[6];
  __asm__ __volatile__(
      "push %%rbp\n\t"
      "mov %[bp], %%rbp\n\t"
      "outb %%al, %%dx\n\t"
      "mov %%rbp, %[bp]\n\t"
      "pop %%rbp\n\t"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di), [bp] "+m"(bp)
      :
      : "memory", "cc");
  uint64_t out[7] = {a, b, c, d, si, di, bp};
  for (int i = 0; i < 7; ++i) block[i] = static_cast<uint32_t>(out[i]);
  if (regs) std::memcpy(regs, block, sizeof block);
  return true;
#else
  return PortWriteLocked(port, value, width);
#endif
}

bool ReadMsr(uint32_t index, uint32_t value[2]) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  uint64_t v = 0;
  bool ok = ::pread(s.msrFd, &v, 8, index) == 8;
  if (!ok) v = 0;
  if (index == kOcMailboxMsr)
    s.mailboxWait.MailboxRead(ok && (v >> 63) != 0, Now());
  else
    Moved(s);
  if (value) {
    value[0] = static_cast<uint32_t>(v);
    value[1] = static_cast<uint32_t>(v >> 32);
  }
  return ok;
}

bool WriteMsr(uint32_t index, const uint32_t value[2]) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  uint64_t v = value ? (static_cast<uint64_t>(value[1]) << 32) | value[0] : 0;
  if (!s.options.allowWrites) {
    Suppress("msr " + Hex(index) + " <- " + Hex(v));
    return true;
  }
  return ::pwrite(s.msrFd, &v, 8, index) == 8;
}

// A dry-run mapping is a private copy-on-write view: a write changes only this process's
// copy, and the changed bytes are reported when it is unmapped.
uint8_t *Map(uint64_t physical, uint32_t length, void **handle) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  if (handle) *handle = nullptr;
  if (length == 0) return nullptr;
  uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  uint64_t start = physical & ~(page - 1);
  uint64_t end = physical + length;
  if (end < physical) return nullptr;
  size_t mapLength = static_cast<size_t>(((end + page - 1) & ~(page - 1)) - start);
  // A regular file standing for the memory (a test root) ends somewhere: a mapping past its
  // end would fault on first touch instead of failing here.
  struct stat file {};
  if (::fstat(s.memFd, &file) == 0 && S_ISREG(file.st_mode) &&
      end > static_cast<uint64_t>(file.st_size))
    return nullptr;
  int flags = s.options.allowWrites ? MAP_SHARED : MAP_PRIVATE;
  void *base =
      ::mmap(nullptr, mapLength, PROT_READ | PROT_WRITE, flags, s.memFd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return nullptr;
  uint8_t *linear = static_cast<uint8_t *>(base) + (physical - start);
  Mapping m{base, mapLength, physical, length, {}};
  if (!s.options.allowWrites) m.before.assign(linear, linear + length);
  uint64_t h = s.nextHandle++;
  s.mappings.emplace(h, std::move(m));
  if (handle) *handle = reinterpret_cast<void *>(static_cast<uintptr_t>(h));
  return linear;
}

// Reports each run of changed bytes as one entry. If 00 11 22 33 mapped at 0x1000 became 00 AA BB
// 33, the entry is "memory 0x1001 <- AA BB". A byte rewritten with its old value does not show.
void ReportChanges(const Mapping &m, const uint8_t *linear) {
  size_t i = 0;
  while (i < m.userLength) {
    if (linear[i] == m.before[i]) {
      ++i;
      continue;
    }
    size_t from = i;
    while (i < m.userLength && linear[i] != m.before[i]) ++i;
    std::string text = "memory " + Hex(m.physical + from) + " <-";
    // A run of 20 bytes lists the first 16 and then the total.
    size_t shown = std::min<size_t>(i - from, 16);
    for (size_t k = 0; k < shown; ++k) {
      char b[4];
      std::snprintf(b, sizeof b, " %02X", linear[from + k]);
      text += b;
    }
    if (i - from > shown) text += " ... (" + std::to_string(i - from) + " bytes)";
    Suppress(text);
  }
}

bool Unmap(void *handle, uint8_t *linear) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  auto it = s.mappings.find(reinterpret_cast<uintptr_t>(handle));
  if (it == s.mappings.end()) return false;
  const Mapping &m = it->second;
  uint8_t *expected = static_cast<uint8_t *>(m.base) +
                      (m.physical & (static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) - 1));
  if (linear != expected) return false;
  if (!s.options.allowWrites) ReportChanges(m, linear);
  ::munmap(m.base, m.length);
  s.mappings.erase(it);
  return true;
}

// No user-space road to physically contiguous memory: the flash library takes its
// documented failure path.
uint64_t Allocate(uint32_t, uint64_t *handle) {
  if (handle) *handle = 0;
  return 0;
}

// Allocate hands out no memory, so there is nothing to free.
bool Free(uint64_t) { return false; }

void StepCallback(uint64_t hook, void *record) {
  std::function<void(uint64_t, const uint8_t *)> onStep;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // Copied under the lock and called after it is released, so the callback may use the table's
    // operations without deadlocking.
    onStep = S().options.onStep;
  }
  if (onStep && record) onStep(hook, static_cast<const uint8_t *>(record));
}

void DebugString(const char *text) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  Moved(s);
  FILE *out = s.debug ? s.debug : stderr;
  std::fputs(text ? text : "", out);
  std::fflush(out);
}

void SleepMs(uint32_t milliseconds) {
  // 2500 ms becomes 2 s and 500000000 ns, keeping the nanoseconds below one second as nanosleep
  // requires.
  timespec t{static_cast<time_t>(milliseconds / 1000),
             static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the remaining time in t and the loop
  // sleeps only for that.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

uint32_t TickCount() { return Now(); }

// Only its address matters: it is the module handle that LoadLibraryFn returns and
// GetProcAddressFn recognises.
char g_kernel32;

// The ACPI tables as the kernel exports them, one file per signature.
uint32_t FirmwareTable(uint32_t provider, uint32_t tableId, void *buffer, uint32_t size) {
  if (provider != kProviderAcpi) return 0;
  // The low byte is the first letter: 0x50434146 names the file FACP.
  char signature[5] = {static_cast<char>(tableId), static_cast<char>(tableId >> 8),
                       static_cast<char>(tableId >> 16), static_cast<char>(tableId >> 24), 0};
  for (char c : std::string(signature))
    if (!std::isalnum(static_cast<unsigned char>(c))) return 0;  // never a path of its own
  std::ifstream in(Path(std::string("sys/firmware/acpi/tables/") + signature), std::ios::binary);
  if (!in) return 0;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return 0;
  uint32_t length = static_cast<uint32_t>(bytes.size());
  // Copies only when the whole table fits, but returns the full length either way, so a caller can
  // ask with a null buffer first and then allocate. 0 means no table.
  if (buffer && size >= length) std::memcpy(buffer, bytes.data(), length);
  return length;
}

void *LoadLibraryFn(const char *name) {
  std::string n = name ? name : "";
  for (auto &c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n == "kernel32.dll" || n == "kernel32" ? &g_kernel32 : nullptr;
}

void *GetProcAddressFn(void *module, const char *name) {
  if (module == &g_kernel32 && name && std::strcmp(name, "GetSystemFirmwareTable") == 0)
    return reinterpret_cast<void *>(&FirmwareTable);
  return nullptr;
}

// The results are stored in the order EAX, EBX, ECX, EDX.
void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subleaf, a, b, c, d);
  if (regs) {
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
  }
}

// Filled by position, so the order must follow the fields of FerroxDriverTable.
const FerroxDriverTable kTable = {
    FERROX_DRIVER_TABLE_VERSION,
    "linux",
    &PortRead,
    &PortWrite,
    &PortWriteWithRegisters,
    &ReadMsr,
    &WriteMsr,
    &Map,
    &Unmap,
    &Allocate,
    &Free,
    &StepCallback,
    &DebugString,
    &SleepMs,
    &TickCount,
    &LoadLibraryFn,
    &GetProcAddressFn,
    &Cpuid,
};

void CloseLocked(State &s) {
  if (s.open) Moved(s);
  for (auto &[h, m] : s.mappings) ::munmap(m.base, m.length);
  s.mappings.clear();
  for (int *fd : {&s.portFd, &s.memFd, &s.msrFd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (s.debug) std::fclose(s.debug);
  s.debug = nullptr;
  s.open = false;
  s.ioPrivilege = false;
}

}  // namespace

const FerroxDriverTable *Open(const Options &options, std::string *error) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string ignored;
  if (!error) error = &ignored;
  CloseLocked(s);
  s.options = options;
  s.realRoot = IsRealRoot(options.root);
  s.mailboxWait = BusyWaitWatch();
  s.mailboxWait.SetNotice(options.onNotice);
  s.suppressed.clear();
  s.suppressed.shrink_to_fit();
  s.suppressedCount = 0;
  s.nextHandle = 1;
  if (!s.options.force && !IdentityMatches(error)) return nullptr;
  int mode = options.allowWrites ? O_RDWR : O_RDONLY;
  s.portFd = OpenDevice("dev/port", mode, "port access", error);
  if (s.portFd >= 0) s.memFd = OpenDevice("dev/mem", mode | O_SYNC, "physical memory", error);
  if (s.memFd >= 0) s.msrFd = OpenDevice("dev/cpu/0/msr", mode, "MSR access", error);
  if (s.msrFd < 0) {
    CloseLocked(s);
    return nullptr;
  }
  if (!options.debugLog.empty()) {
    s.debug = std::fopen(options.debugLog.c_str(), "a");
    if (!s.debug) {
      *error = options.debugLog + ": " + std::strerror(errno);
      CloseLocked(s);
      return nullptr;
    }
  }
  // The out instruction with preloaded registers needs I/O privilege, which only the real
  // root can have; without it the SMI is a plain port write.
  if (s.realRoot && options.allowWrites) {
    if (::iopl(3) != 0) {
      *error = std::string("the software SMI needs I/O privilege (iopl): ") + std::strerror(errno) +
               "; run as root on a kernel without lockdown";
      CloseLocked(s);
      return nullptr;
    }
    s.ioPrivilege = true;
  }
  s.open = true;
  return &kTable;
}

bool IsRealRoot(const std::string &root) {
  struct stat given {}, real {};
  if (::stat(root.empty() ? "/" : root.c_str(), &given) != 0 || ::stat("/", &real) != 0)
    return false;
  return given.st_dev == real.st_dev && given.st_ino == real.st_ino;
}

void Close() {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  CloseLocked(s);
}

// Returns the live list, not a copy: later suppressed writes add to it and the next Open clears
// it.
const std::vector<SuppressedWrite> &SuppressedWrites() { return S().suppressed; }

size_t SuppressedWriteCount() {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.suppressedCount;
}

std::string SuppressedWritesReport() {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  const size_t count = s.suppressedCount;
  std::string report = "dry run: " + std::to_string(count) +
                       (count == 1 ? " write was" : " writes were") + " not performed" +
                       (count == 0 ? "" : ":") + "\n";
  for (const auto &w : s.suppressed) report += "  " + w.text + "\n";
  if (count > s.suppressed.size())
    report += "  ... and " + std::to_string(count - s.suppressed.size()) +
              " more not listed (only the first " + std::to_string(s.suppressed.size()) +
              " are kept)\n";
  return report;
}

}  // namespace drivers::linux_provider
