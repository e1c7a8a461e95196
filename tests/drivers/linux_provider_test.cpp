// The Linux provider against a fake root: the right file, offset and width for every
// operation, dry run changing nothing, and refusal on another board.
#include "drivers/linux/linux_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "drivers/linux/busy_wait_watch.h"
#include "sim/driver_override.h"
#include "tests/drivers/fake_root.h"
#include "tests/support/brellis_host.h"

namespace {

namespace lp = drivers::linux_provider;

// Physical address of the mailbox, used as the offset into dev/mem. The constant below is the word
// expected 12 bytes into the request.
constexpr uint64_t kMailbox = 0x7FEF0000;
constexpr uint32_t kReadField = 0x80000006;

// Fixture that calls the provider inside the test process, either directly through its driver
// table or underneath the loaded plug-in.
class LinuxProviderTest : public support::BrellisTest {
 protected:
  void SetUp() override {
    BrellisTest::SetUp();
    // Copied from the board that the base class provides, so the base set-up has to run first.
    root_ = std::make_unique<support::FakeRoot>(Board());
  }
  void TearDown() override {
    // The base class cleans up while the provider can still answer. The override is then removed
    // before the provider closes, so that no driver call is routed to a closed one.
    BrellisTest::TearDown();
    sim::SetDriverOverride(nullptr);
    lp::Close();
  }
  const FerroxDriverTable *Open(bool allowWrites, bool force = false) {
    lp::Options options;
    options.root = root_->Path();
    options.allowWrites = allowWrites;
    options.force = force;
    options.debugLog = root_->DebugLog();
    // A null result means the provider refused, and the reason is then in error_, which the tests
    // print or search.
    const FerroxDriverTable *table = lp::Open(options, &error_);
    return table;
  }
  // Loads the plug-in with every driver call going to the provider.
  void LoadThroughProvider(const FerroxDriverTable *table) {
    // A failed assertion leaves only this helper, not the calling test, so callers need their own
    // checks for what the load should have produced.
    ASSERT_NE(table, nullptr) << error_;
    ASSERT_EQ(FerroxDriverTableMissing(table), nullptr);
    sim::SetDriverOverride(table);
    // Cleared before loading, so that entries found later can only come from calls that bypassed
    // the provider.
    Board().log.Clear();
    Load();
  }
  uint32_t Word(const std::vector<uint8_t> &bytes, size_t at) {
    uint32_t v;
    // Copying avoids an unaligned access. The vector must hold at least four bytes from the given
    // position.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }

  std::unique_ptr<support::FakeRoot> root_;
  std::string error_;
};

TEST_F(LinuxProviderTest, RefusesAnotherBoardUnlessForced) {
  root_->SetIdentity("Other Vendor", "X99");
  EXPECT_EQ(Open(false), nullptr);
  EXPECT_NE(error_.find("board_vendor \"Other Vendor\""), std::string::npos) << error_;
  EXPECT_NE(error_.find("--force-board"), std::string::npos) << error_;
  // The same foreign identity is accepted once force is set, so the name is the sole reason for
  // the refusal above.
  EXPECT_NE(Open(false, true), nullptr) << error_;
}

TEST_F(LinuxProviderTest, SaysWhichDeviceIsMissing) {
  std::filesystem::remove(root_->File("dev/cpu/0/msr"));
  EXPECT_EQ(Open(false), nullptr);
  EXPECT_NE(error_.find("msr kernel module is not loaded"), std::string::npos) << error_;
  // The msr file is still gone here, so two devices are missing and the message has to name
  // dev/mem.
  std::filesystem::remove(root_->File("dev/mem"));
  EXPECT_EQ(Open(false), nullptr);
  EXPECT_NE(error_.find("dev/mem"), std::string::npos) << error_;
}

TEST_F(LinuxProviderTest, EachOperationReachesItsFileOffsetAndWidth) {
  const FerroxDriverTable *t = Open(true);
  ASSERT_NE(t, nullptr) << error_;
  uint8_t portBytes[4] = {0x11, 0x22, 0x33, 0x44};
  root_->Write("dev/port", 0xCFC, portBytes, 4);
  uint32_t v = 0;
  // The lowest address holds the lowest byte, so 11 22 33 44 reads as 0x44332211. The one-byte
  // read after it must also clear the upper bytes left over from this one.
  t->GetPortVal(0xCFC, &v, 4);
  EXPECT_EQ(v, 0x44332211u);
  t->GetPortVal(0xCFC, &v, 1);
  EXPECT_EQ(v, 0x11u);
  t->SetPortVal(0x80, 0xA5, 1);
  // Two bytes are read back after a one-byte write, to show that the neighbouring port was left
  // alone.
  EXPECT_EQ(root_->Read("dev/port", 0x80, 2), (std::vector<uint8_t>{0xA5, 0x00}));

  uint64_t msr = 0x0123456789ABCDEFull;
  root_->Write("dev/cpu/0/msr", 0x1A0, &msr, 8);
  uint32_t words[2] = {};
  // The first word is the low half of the register and the second the high half. The write below
  // uses the same order.
  t->ReadMsr(0x1A0, words);
  EXPECT_EQ(words[0], 0x89ABCDEFu);
  EXPECT_EQ(words[1], 0x01234567u);
  const uint32_t written[2] = {0xDEADBEEF, 0x80000000};
  t->WriteMsr(0x150, written);
  auto bytes = root_->Read("dev/cpu/0/msr", 0x150, 8);
  EXPECT_EQ(Word(bytes, 0), 0xDEADBEEFu);
  EXPECT_EQ(Word(bytes, 4), 0x80000000u);

  void *handle = nullptr;
  // The address is 0x678 bytes into its page, while a mapping has to start at a page boundary. The
  // returned pointer must therefore be moved forward to the requested byte.
  uint8_t *p = t->MapPhysToLin(0x12345678, 8, &handle);  // not page aligned
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "mapped!", 8);
  EXPECT_TRUE(t->UnmapPhysicalMemory(handle, p));
  EXPECT_EQ(root_->Read("dev/mem", 0x12345678, 8),
            (std::vector<uint8_t>{'m', 'a', 'p', 'p', 'e', 'd', '!', 0}));
  EXPECT_FALSE(t->UnmapPhysicalMemory(handle, p)) << "a handle is released once";
  // 0xFFFFF000 plus 0x2000 is 0x100001000, one page past the end of the 4 GiB file.
  EXPECT_EQ(t->MapPhysToLin(0xFFFFF000, 0x2000, &handle), nullptr)
      << "past the end of a file standing for memory: refused, not a fault on first touch";

  // Starts at a value other than 0, so the test can see that the failed call resets it.
  uint64_t allocationHandle = 7;
  EXPECT_EQ(t->AllocatePhysMemory(4096, &allocationHandle), 0u) << "no user-space road";
  EXPECT_EQ(allocationHandle, 0u);
}

TEST_F(LinuxProviderTest, AcpiTablesComeFromSysfsByTheirSignature) {
  const FerroxDriverTable *t = Open(false);
  ASSERT_NE(t, nullptr) << error_;
  // The table function is reached the way a Windows program finds it, by library and procedure
  // name, and the provider answers from the files.
  void *kernel32 = t->LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(kernel32, nullptr);
  auto table = reinterpret_cast<FerroxFirmwareTableFn>(
      t->GetProcAddress(kernel32, "GetSystemFirmwareTable"));
  ASSERT_NE(table, nullptr);
  constexpr uint32_t kAcpi = 0x41435049;
  uint32_t facp = 'F' | 'A' << 8 | 'C' << 16 | 'P' << 24;
  uint32_t length = table(kAcpi, facp, nullptr, 0);
  // An ACPI table header alone has 36 bytes, so a longer result means that there is a table body
  // too.
  ASSERT_GT(length, 36u);
  std::vector<uint8_t> buffer(length);
  EXPECT_EQ(table(kAcpi, facp, buffer.data(), length), length);
  EXPECT_EQ(std::memcmp(buffer.data(), "FACP", 4), 0);
  // Spells "../x", which would point outside the tables directory if the signature were simply
  // appended to the path.
  uint32_t dotdot = '.' | '.' << 8 | '/' << 16 | 'x' << 24;
  EXPECT_EQ(table(kAcpi, dotdot, buffer.data(), length), 0u) << "a signature is never a path";
  EXPECT_EQ(table(0x52534D42, facp, buffer.data(), length), 0u) << "only the ACPI provider";
}

TEST_F(LinuxProviderTest, PlugInRingsTheMailboxThroughTheFiles) {
  // Done before Open, which already looks for the msr file. Without it, the plug-in would poll
  // busy bits that a plain file never clears.
  root_->QuietDevices();
  LoadThroughProvider(Open(true));
  ASSERT_FALSE(Items().empty());
  // The mailbox request is in the file's memory, and the doorbell went to the SMI port.
  auto request = root_->Read("dev/mem", kMailbox, 16);
  EXPECT_EQ(Word(request, 12), kReadField);
  EXPECT_EQ(root_->Read("dev/port", 0xB2, 1)[0], 0x90);
  EXPECT_EQ(Board().log.Entries().size(), 0u) << "the simulated board saw nothing";
}

// A mailbox whose busy bit never clears: on a real board the plug-in polls it at full speed for
// seconds. The user hears what is waited for after a second, and that the plug-in gave up.
TEST_F(LinuxProviderTest, AStuckOverclockingMailboxIsNamedAfterASecondAndWhenGivenUp) {
  const uint64_t busy = 1ull << 63;
  root_->Write("dev/cpu/0/msr", 0x150, &busy, 8);
  lp::Options options;
  options.root = root_->Path();
  options.debugLog = root_->DebugLog();
  uint32_t now = 0;
  options.tickCount = [&now] { return now += 1; };  // a millisecond per look at the clock
  std::vector<std::string> notices;
  options.onNotice = [&notices](const std::string &notice) { notices.push_back(notice); };
  LoadThroughProvider(lp::Open(options, &error_));
  auto avx = Find(0x03060F0A);
  ASSERT_TRUE(avx);
  avx->Get();
  Unload();
  lp::Close();
  ASSERT_GE(notices.size(), 2u);
  // Each wait announced is closed with its outcome before the next one starts.
  for (size_t i = 0; i + 1 < notices.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notices[i].rfind("waiting for the processor's overclocking mailbox (MSR 0x150): its "
                               "busy bit (63) has stayed set for 1.0 s",
                               0),
              0u)
        << notices[i];
    EXPECT_EQ(notices[i + 1].rfind("the plug-in gave up waiting for the overclocking mailbox (MSR "
                                   "0x150) after ",
                                   0),
              0u)
        << notices[i + 1];
  }
  EXPECT_EQ(notices.size() % 2, 0u) << notices.back();
}

TEST_F(LinuxProviderTest, DryRunChangesNoFileAndReportsWhatItWouldWrite) {
  std::string before = root_->Digest();
  LoadThroughProvider(Open(false));
  auto fastBoot = Find(0x10080003);
  ASSERT_TRUE(fastBoot);
  fastBoot->Set(1, OPERATION_SAVE);
  // Unloaded before the digest is taken, so that writes made while unloading are covered as well.
  Unload();
  EXPECT_EQ(root_->Digest(), before);
  bool doorbell = false, mailbox = false;
  for (const auto &w : lp::SuppressedWrites()) {
    // The port entry is compared as a whole. The memory entry is matched by its beginning, because
    // the bytes that follow depend on the request.
    doorbell = doorbell || w.text == "port 0xB2 <- 0x90 (1 byte)";
    mailbox = mailbox || w.text.rfind("memory 0x7FEF0000 <-", 0) == 0;
  }
  EXPECT_TRUE(doorbell);
  EXPECT_TRUE(mailbox);
}

// A dry run left running (the sensor service samples for as long as it runs) holds back the
// same writes over and over: it keeps only the first ones to list, in order, and counts all.
TEST_F(LinuxProviderTest, ALongDryRunKeepsTheFirstWritesAndCountsEveryOne) {
  const FerroxDriverTable *t = Open(false);
  ASSERT_NE(t, nullptr) << error_;
  EXPECT_EQ(lp::SuppressedWritesReport(), "dry run: 0 writes were not performed\n");
  t->SetPortVal(0x2E, 0x87, 1);
  EXPECT_EQ(lp::SuppressedWritesReport(),
            "dry run: 1 write was not performed:\n  port 0x2E <- 0x87 (1 byte)\n");

  const size_t samples = 20 * lp::kKeptSuppressedWrites;
  const uint32_t msr[2] = {0x1, 0x0};
  for (size_t i = 1; i < samples; ++i) {
    t->SetPortVal(0x2E, static_cast<uint32_t>(i & 0xFF), 1);
    t->WriteMsr(0x150, msr);
  }
  const size_t total = 2 * samples - 1;
  EXPECT_EQ(lp::SuppressedWriteCount(), total);
  const auto &kept = lp::SuppressedWrites();
  ASSERT_EQ(kept.size(), lp::kKeptSuppressedWrites);
  EXPECT_EQ(kept[1].text, "port 0x2E <- 0x1 (1 byte)");
  EXPECT_EQ(kept[2].text, "msr 0x150 <- 0x1");

  const std::string report = lp::SuppressedWritesReport();
  EXPECT_EQ(report.rfind("dry run: " + std::to_string(total) + " writes were not performed:\n", 0),
            0u);
  const std::string more = "  ... and " + std::to_string(total - lp::kKeptSuppressedWrites) +
                           " more not listed (only the first " +
                           std::to_string(lp::kKeptSuppressedWrites) + " are kept)\n";
  ASSERT_GE(report.size(), more.size());
  EXPECT_EQ(report.substr(report.size() - more.size()), more);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'),
            static_cast<std::ptrdiff_t>(lp::kKeptSuppressedWrites + 2));

  // The next run starts its own list and count.
  ASSERT_NE(Open(false), nullptr) << error_;
  EXPECT_EQ(lp::SuppressedWriteCount(), 0u);
  EXPECT_TRUE(lp::SuppressedWrites().empty());
}

}  // namespace

namespace {

// The provider raises the software SMI with its registers only on the real root, and never
// stands a plain port write in for it there: however the root is spelled, it is the real one
// when it is the same directory as "/".
TEST(LinuxProviderRoot, TheRealRootIsKnownByItsDeviceAndInodeNotItsSpelling) {
  namespace fs = std::filesystem;
  const fs::path scratch = fs::path(::testing::TempDir()) /
                           ("real-root-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "fake");
  fs::create_symlink("/", scratch / "to-root");
  fs::create_symlink(scratch / "fake", scratch / "to-fake");
  const std::vector<std::string> real = {"/",     "",        "/.",
                                         "//",    "/./",     "/tmp/..",
                                         (scratch / "to-root").string(),
                                         (scratch / "to-root").string() + "/"};
  for (const std::string &root : real) {
    SCOPED_TRACE(root);
    EXPECT_TRUE(lp::IsRealRoot(root));
  }
  const std::vector<std::string> test = {(scratch / "fake").string(),
                                         (scratch / "to-fake").string(),
                                         (scratch / "missing").string()};
  for (const std::string &root : test) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(lp::IsRealRoot(root));
  }
  fs::remove_all(scratch);
}

}  // namespace

namespace {

// The mailbox's normal pace (a few busy reads) says nothing; a wait announced is closed with
// how it ended.
TEST(BusyWaitWatch, SaysNothingOfShortWaitsAndHowALongOneEnded) {
  std::vector<std::string> notices;
  lp::BusyWaitWatch watch;
  watch.SetNotice([&notices](const std::string &notice) { notices.push_back(notice); });
  for (uint32_t ms = 0; ms < 900; ms += 100) watch.MailboxRead(true, ms);
  watch.MailboxRead(false, 900);
  for (uint32_t ms = 1000; ms < 1999; ms += 100) watch.MailboxRead(true, ms);
  watch.OtherOperation(1999);
  EXPECT_TRUE(notices.empty());
  for (uint32_t ms = 5000; ms <= 7500; ms += 500) watch.MailboxRead(true, ms);
  watch.MailboxRead(false, 7600);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("has stayed set for 1.0 s"), std::string::npos) << notices[0];
  EXPECT_EQ(notices[1], "the overclocking mailbox (MSR 0x150) answered after 2.6 s (6 reads)");
}

}  // namespace
