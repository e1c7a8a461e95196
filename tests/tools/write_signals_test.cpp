// Stop signals that reach a tool while a write is in progress: held until the write is done,
// said once, then acted on with the write's own result. Stand-in libraries wait at a gate
// in their writing call, so the signals meet the tool in the middle of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/sanitizer_build.h"
#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"
#include "tools/shared/signal_hold.h"

namespace {

namespace fs = std::filesystem;
using support::BackgroundTool;
using support::Quote;

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class WriteSignals : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(BOARD_THREAD_SANITIZER)
    // ThreadSanitizer's run-time catches each signal itself, queues it, and calls the tool's
    // handler later, at a point of its choosing. A SIGTERM sent the moment the tool opens its
    // gate (as here) stays in that queue while the tool polls: sent alone it is never handed
    // on, and the run ends as if it never came; with a SIGINT after it, the queue is emptied in
    // signal-number order, so the tool sees SIGINT first. A signal sent a millisecond later, or
    // the same run in a plain build, is handled at once and in order. The tool is not at fault;
    // the order the test sends signals in is just not the order the tool gets them.
    GTEST_SKIP() << "signal delivery under ThreadSanitizer is the sanitizer's";
#endif
    gate_ = scratch_.Path() / "gate";
    ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
    ::setenv("GATED_LIBRARY_GATE", gate_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("GATED_LIBRARY_GATE");
    ::unsetenv("GATED_LIBRARY_RESULT");
  }
  // The test's end of the gate, once the tool waits there: a FIFO opens for writing only
  // when a reader has it open. -1 when the tool never came.
  int AwaitGate() {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < end; std::this_thread::yield()) {
      const int fd = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0 || errno != ENXIO) return fd;
    }
    return -1;
  }
  // Sends `first` while the tool waits in its write and, once the tool has said why it goes
  // on, another stop signal; then lets the write go. The tool's exit status.
  int SignalDuringTheWrite(BackgroundTool &run, int first) {
    const int gate = AwaitGate();
    if (gate < 0) {
      ADD_FAILURE() << "the tool never reached its write: " << run.Err();
      ::kill(run.Pid(), SIGKILL);
      return run.Wait();
    }
    ::kill(run.Pid(), first);
    EXPECT_TRUE(run.AwaitError("must not be interrupted")) << run.Err();
    ::kill(run.Pid(), first == SIGTERM ? SIGINT : SIGTERM);
    EXPECT_EQ(::write(gate, "x", 1), 1);
    ::close(gate);
    return run.Wait();
  }
  std::string At(const std::string &name) { return scratch_.At(name); }
  support::ScratchDirectory scratch_;
  fs::path gate_;
};

TEST_F(WriteSignals, EachStopSignalWaitsForTheSetAndTheRunEndsWithItsResult) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    const std::string name = tools::StopSignalName(signal);
    SCOPED_TRACE(name);
    fs::remove(scratch_.Path() / "state.json");
    BackgroundTool run(BRELLIS_HOST_TOOL,
                       "--library " + Quote(GATED_PLUGIN) + " --board-state " + At("state.json") +
                           " set 7E570001 1 --save",
                       scratch_.Path());
    EXPECT_EQ(SignalDuringTheWrite(run, signal), 0) << "the set's result: " << run.Err();
    const std::string err = run.Err();
    EXPECT_EQ(Count(err, "must not be interrupted"), 1u) << "said once: " << err;
    EXPECT_NE(err.find(name + " held: a setting is being written to the board"), std::string::npos)
        << err;
    EXPECT_NE(err.find("stopping for " + name + " now that the write is done"), std::string::npos)
        << err;
    EXPECT_NE(run.Out().find("Gated setting"), std::string::npos) << run.Out();
    EXPECT_TRUE(fs::exists(scratch_.Path() / "state.json")) << "the state was saved";
  }
}

#ifdef TARNFELD_FLASH_TOOL
TEST_F(WriteSignals, AStopSignalWaitsForTheFlashWriteAndTheRunEndsWithTheLibrarysResult) {
  {
    std::ofstream capsule(scratch_.Path() / "any.cap", std::ios::binary);
    capsule << std::string(0x1001000, '\0');  // only its size is read before the library
  }
  struct Case {
    const char *result;
    int exitCode;
    const char *says;
  };
  for (const Case &c : {Case{"0", 0, "Wrote no blocks"},
                        Case{"0x80000023", 1, "The flash is now inconsistent"}}) {
    SCOPED_TRACE(c.result);
    ::setenv("GATED_LIBRARY_RESULT", c.result, 1);
    BackgroundTool run(TARNFELD_FLASH_TOOL,
                       "--library " + Quote(GATED_FLASH_LIBRARY) + " update --all-blocks --no-verify " +
                           At("any.cap"),
                       scratch_.Path());
    EXPECT_EQ(SignalDuringTheWrite(run, SIGTERM), c.exitCode) << run.Err();
    const std::string err = run.Err();
    EXPECT_EQ(Count(err, "must not be interrupted"), 1u) << err;
    EXPECT_NE(err.find("SIGTERM held: the flash is being written"), std::string::npos) << err;
    EXPECT_NE(err.find("stopping for SIGTERM now that the write is done"), std::string::npos) << err;
    EXPECT_NE((run.Out() + err).find(c.says), std::string::npos) << run.Out() << err;
  }
}

// With the real library: a signal after the first blocks are written still lets every area be
// written and the image be saved, the same as an update left alone.
TEST_F(WriteSignals, AnUpdateSignalledWhileWritingEndsAsOneLeftAlone) {
  ASSERT_EQ(support::RunTool(TARNFELD_FLASH_TOOL, "dump-image " + At("image.bin")).exitCode, 0);
  std::string image = support::ReadWholeFile(scratch_.Path() / "image.bin");
  image.replace(0xDA0000, 6, "edited");
  image.replace(0xCC8000, 3, "too");
  {
    std::ofstream out(scratch_.Path() / "edited.bin", std::ios::binary);
    out << image;
  }
  ASSERT_EQ(support::RunTool(TARNFELD_FLASH_TOOL,
                             "make-capsule " + At("edited.bin") + " " + At("edited.cap"))
                .exitCode,
            0);
  auto left = support::RunTool(TARNFELD_FLASH_TOOL,
                               "--flash-image " + At("alone.bin") + " update --all-blocks " + At("edited.cap"));
  ASSERT_EQ(left.exitCode, 0) << left.Both();

  BackgroundTool run(TARNFELD_FLASH_TOOL,
                     "--flash-image " + At("board.bin") + " update --all-blocks " + At("edited.cap"),
                     scratch_.Path());
  ASSERT_TRUE(run.AwaitError("blocks left")) << run.Err();  // the progress of the write
  ::kill(run.Pid(), SIGINT);
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_NE(run.Err().find("stopping for SIGINT"), std::string::npos) << run.Err();
  EXPECT_NE(run.Out().find("Wrote 484 blocks"), std::string::npos) << run.Out();
  EXPECT_TRUE(support::ReadWholeFile(scratch_.Path() / "board.bin") ==
              support::ReadWholeFile(scratch_.Path() / "alone.bin"));
}
#endif

// A signal the process ignores (a run under nohup) stays ignored, and is not reported.
TEST(SignalHold, AnIgnoredSignalStaysIgnored) {
  tools::ReleaseStopSignals();  // a set made by another test of this process holds them
  struct sigaction previous {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &previous), 0);
  tools::HoldStopSignals("a test write");
  ::raise(SIGHUP);
  EXPECT_EQ(tools::ReleaseStopSignals(), 0);
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &previous, nullptr);
}

}  // namespace
