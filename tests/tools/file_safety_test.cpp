// The files the tools write, run as a user would: each written whole or not at all, never over
// one of the run's inputs, and one run at a time on a board state or flash image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tool_run.h"
#include "tests/tools/background_tool.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/file_lock.h"

namespace {

namespace fs = std::filesystem;
using support::Quote;
using support::ToolRun;

// The flash tool is built with the 64-bit library only; its cases are left out elsewhere.
#ifdef TARNFELD_FLASH_TOOL
constexpr const char *kFlashTool = TARNFELD_FLASH_TOOL;
#else
constexpr const char *kFlashTool = nullptr;
#endif

void WriteText(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ino_t Inode(const fs::path &path) {
  struct stat s {};
  return ::lstat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

// Names in the directory that a write left behind beside its target.
std::vector<std::string> Temporaries(const fs::path &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().find(".tmp.") != std::string::npos)
      names.push_back(entry.path().filename().string());
  return names;
}

// Every file of the directory as a write would leave a trace on it: a rename gives it another
// inode, a write in place another size or modification time.
std::map<std::string, std::string> Snapshot(const fs::path &directory) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::directory_iterator(directory)) {
    struct stat s {};
    ::lstat(entry.path().c_str(), &s);
    files[entry.path().filename().string()] =
        std::to_string(s.st_ino) + " " + std::to_string(s.st_size) + " " +
        std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
  }
  return files;
}

// Streams and pid as the tests use them.
struct Background : support::BackgroundTool {
  Background(const std::string &program, const std::string &arguments, const fs::path &streams)
      : BackgroundTool(program, arguments, streams), pid(Pid()) {}
  pid_t pid;
};

class FileSafety : public ::testing::Test {
 protected:
  fs::path Path(const std::string &name) { return scratch_.Path() / name; }
  std::string At(const std::string &name) { return scratch_.At(name); }
  static ToolRun Host(const std::string &arguments) {
    return support::RunTool(BRELLIS_HOST_TOOL, arguments);
  }
  static ToolRun Flash(const std::string &arguments) {
    return support::RunTool(kFlashTool, arguments);
  }
  // A flash image (the default board's) and its capsule.
  void MakeImageAndCapsule() {
    if (!kFlashTool) {  // files to stand in for them, in the cases of the other tool
      WriteText(Path("image.bin"), "image");
      WriteText(Path("image.cap"), "capsule");
      return;
    }
    ToolRun dump = Flash("dump-image " + At("image.bin"));
    ASSERT_EQ(dump.exitCode, 0) << dump.Both();
    ToolRun make = Flash("make-capsule " + At("image.bin") + " " + At("image.cap"));
    ASSERT_EQ(make.exitCode, 0) << make.Both();
  }
  support::ScratchDirectory scratch_;
};

TEST_F(FileSafety, AnOutputThatIsOneOfTheRunsFilesIsRefusedBeforeAnythingIsWritten) {
  MakeImageAndCapsule();
  ToolRun record = Host("--record " + At("session.jsonl") + " get 10080003");
  ASSERT_EQ(record.exitCode, 0) << record.Both();
  WriteText(Path("state.json"), "{}\n");
  fs::create_hard_link(Path("image.bin"), Path("hard.bin"));
  fs::create_symlink(Path("image.bin"), Path("soft.bin"));
  fs::create_symlink(Path("state.json"), Path("state-link.json"));
  struct Case {
    bool flash;
    std::string arguments, output, other;
  };
  const Case cases[] = {
      {true, "make-capsule " + At("image.bin") + " " + At("image.bin"), "OUT", "IMAGE"},
      {true, "make-capsule " + At("image.bin") + " " + At("hard.bin"), "OUT", "IMAGE"},
      {true, "make-capsule " + At("image.bin") + " " + At("soft.bin"), "OUT", "IMAGE"},
      {true, "--flash-image " + At("image.cap") + " update " + At("image.cap"), "--flash-image",
       "CAPSULE"},
      {true, "--record " + At("image.cap") + " check " + At("image.cap"), "--record", "CAPSULE"},
      {true, "--no-secure-flashing --flash-image " + At("image.bin") + " backup " + At("hard.bin"),
       "FILE", "--flash-image"},
      {false, "--board-state " + At("state.json") + " --record " + At("state.json") + " get 10080003",
       "--record", "--board-state"},
      {false, "--driver replay:" + At("session.jsonl") + " --record " + At("session.jsonl") +
                  " get 10080003",
       "--record", "--driver replay:"},
      // A settings profile that is the board state itself, or a link to it.
      {false, "--board-state " + At("state.json") + " save " + At("state.json"), "FILE",
       "--board-state"},
      {false, "--board-state " + At("state.json") + " save " + At("state-link.json"), "FILE",
       "--board-state"},
      {false, "--board-state " + At("state.json") + " diff " + At("state-link.json"),
       "--board-state", "FILE"},
      {false, "--board-state " + At("state-link.json") + " apply " + At("state.json"),
       "--board-state", "FILE"},
  };
  const auto before = Snapshot(scratch_.Path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.flash && !kFlashTool) continue;
    ToolRun run = c.flash ? Flash(c.arguments) : Host(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.Both();
    EXPECT_EQ(run.out, "") << "nothing reached the library";
    EXPECT_NE(run.err.find(c.output + " "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" is the same file as " + c.other), std::string::npos) << run.err;
    EXPECT_TRUE(Snapshot(scratch_.Path()) == before) << "a file changed";
  }
}

// Each output replaces its file by a rename (a new inode: the old file was never opened for
// writing, so a run stopped halfway could not have cut it short), leaves no temporary, and
// writes through a symbolic link to its target.
TEST_F(FileSafety, EveryOutputReplacesItsFileWholeAndLeavesNoTemporary) {
  MakeImageAndCapsule();
  struct Case {
    bool flash;
    std::string file, arguments;
  };
  const Case cases[] = {
      {true, "out.bin", "dump-image " + At("out.bin")},
      {true, "out.cap", "make-capsule " + At("image.bin") + " " + At("out.cap")},
      {true, "backup.bin", "--no-secure-flashing backup " + At("backup.bin")},
      {true, "board.bin", "--flash-image " + At("board.bin") + " check " + At("image.cap")},
      {true, "flash.jsonl", "--record " + At("flash.jsonl") + " check " + At("image.cap")},
      {false, "state.json", "--board-state " + At("state.json") + " set 10080003 1 --save"},
      {false, "host.jsonl", "--record " + At("host.jsonl") + " get 10080003"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.flash && !kFlashTool) continue;
    // A flash image or a board state the run starts from must be one; the other files are
    // any old file.
    if (c.file == "board.bin") {
      fs::copy_file(Path("image.bin"), Path(c.file), fs::copy_options::overwrite_existing);
    } else if (c.file == "state.json") {
      ASSERT_EQ(Host("--board-state " + At(c.file) + " get 10080003").exitCode, 0);
    } else {
      WriteText(Path(c.file), "the old contents\n");
    }
    const ino_t before = Inode(Path(c.file));
    const std::string old = support::ReadWholeFile(Path(c.file));
    ToolRun run = c.flash ? Flash(c.arguments) : Host(c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_NE(Inode(Path(c.file)), before) << "written in place";
    if (c.file != "board.bin") {
      EXPECT_NE(support::ReadWholeFile(Path(c.file)), old);
    }
    EXPECT_TRUE(Temporaries(scratch_.Path()).empty()) << Temporaries(scratch_.Path()).front();
  }

  fs::create_directory(Path("real"));
  fs::create_symlink(Path("real") / "target.json", Path("link.json"));
  ToolRun linked = Host("--board-state " + At("link.json") + " set 10080003 1 --save");
  ASSERT_EQ(linked.exitCode, 0) << linked.Both();
  EXPECT_TRUE(fs::is_symlink(Path("link.json")));
  EXPECT_NE(support::ReadWholeFile(Path("real") / "target.json").find("\"format\""),
            std::string::npos);
  EXPECT_TRUE(Temporaries(Path("real")).empty());
}

// SIGKILL cannot be held: a run killed anywhere in its write leaves the old image or the new
// one, each whole, and never a short or mixed file. Each kill falls at a random point after
// the write has begun (its temporary has appeared).
TEST_F(FileSafety, ARunKilledWhileWritingAnImageLeavesTheOldOrTheNewWhole) {
  if (!kFlashTool) GTEST_SKIP() << "no flash tool in this build";
  ToolRun dump = Flash("dump-image " + At("new.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.Both();
  const std::string fresh = support::ReadWholeFile(Path("new.bin"));
  const std::string old(fresh.size(), '\xA5');
  // How long a whole run takes here bounds how long its write can take.
  WriteText(Path("image.bin"), old);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Flash("dump-image " + At("image.bin")).exitCode, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  WriteText(Path("image.bin"), old);
  std::mt19937 random(17);
  int killedInTheWrite = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    Background run(kFlashTool, "dump-image " + At("image.bin"), scratch_.Path());
    bool exited = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         Temporaries(scratch_.Path()).empty() && std::chrono::steady_clock::now() < end;
         std::this_thread::yield()) {
      int status;
      if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
        exited = true;
        break;
      }
    }
    if (!exited) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
      ::kill(run.pid, SIGKILL);
      run.Wait();
    }
    const std::string now = support::ReadWholeFile(Path("image.bin"));
    ASSERT_EQ(now.size(), fresh.size()) << "a short file";
    ASSERT_TRUE(now == old || now == fresh) << "neither the old image nor the new one";
    if (!Temporaries(scratch_.Path()).empty()) ++killedInTheWrite;
    for (const std::string &name : Temporaries(scratch_.Path())) fs::remove(Path(name));
    if (now == fresh) WriteText(Path("image.bin"), old);
  }
  EXPECT_GT(killedInTheWrite, 0) << "no kill fell inside a write";
}

// Two runs on one board state queue: the second starts from what the first saved, so both
// settings are kept, and each run's exit code stays true.
TEST_F(FileSafety, TwoRunsOnOneBoardStateKeepBothSettings) {
  const std::string setFirst = "set 10080003 1 --save", setSecond = "set 10080004 1 --save";
  // Both settings, one run after the other: the state either order leaves (they agree).
  ASSERT_EQ(Host("--board-state " + At("both.json") + " " + setFirst).exitCode, 0);
  ASSERT_EQ(Host("--board-state " + At("both.json") + " " + setSecond).exitCode, 0);
  for (const char *id : {"10080003", "10080004"}) {
    ToolRun get = Host("--board-state " + At("both.json") + " --json get " + id);
    ASSERT_EQ(get.exitCode, 0) << get.Both();
    ASSERT_NE(get.out.find("\"value\": 1"), std::string::npos) << get.out;
  }
  const std::string both = support::ReadWholeFile(Path("both.json"));
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    fs::remove(Path("state.json"));
    Background first(BRELLIS_HOST_TOOL, "--board-state " + At("state.json") + " " + setFirst,
                     scratch_.Path());
    Background second(BRELLIS_HOST_TOOL, "--board-state " + At("state.json") + " " + setSecond,
                      scratch_.Path());
    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    ASSERT_EQ(support::ReadWholeFile(Path("state.json")), both) << "a setting was lost";
  }
}

// While another run holds the file: with --no-wait a run is refused at once (2, nothing
// reached the library, the file untouched); without, it waits and then goes on.
TEST_F(FileSafety, ARunWaitsForTheFileAnotherRunHoldsOrWithNoWaitIsRefused) {
  MakeImageAndCapsule();
  struct Case {
    bool flash;
    std::string file, what, arguments, written;
  };
  const Case cases[] = {
      {false, "state.json", "the board state", "--board-state " + At("state.json") + " get 10080003",
       "state.json"},
      {true, "board.bin", "the flash image",
       "--flash-image " + At("board.bin") + " check " + At("image.cap"), "board.bin"},
      {true, "dumped.bin", "the flash image",
       "--flash-image " + At("dumped.bin") + " dump-image " + At("out.bin"), "out.bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    if (c.flash && !kFlashTool) continue;
    const char *program = c.flash ? kFlashTool : BRELLIS_HOST_TOOL;
    std::optional<tools::FileLock> other;
    other.emplace(Path(c.file).string(), c.what.c_str(), false);

    ToolRun refused = support::RunTool(program, "--no-wait " + c.arguments);
    EXPECT_EQ(refused.exitCode, 2) << refused.Both();
    EXPECT_EQ(refused.out, "") << "nothing reached the library";
    EXPECT_NE(refused.err.find(c.what + " " + Path(c.file).string() + " is in use by another run"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(Path(c.written)));

    Background waiting(program, c.arguments, scratch_.Path());
    ASSERT_TRUE(waiting.AwaitError("waiting for another run to finish with " + c.what))
        << waiting.Err();
    EXPECT_FALSE(fs::exists(Path(c.written))) << "went on while the file was held";
    other.reset();
    EXPECT_EQ(waiting.Wait(), 0) << waiting.Err();
    EXPECT_TRUE(fs::exists(Path(c.written)));
  }
}

// A run that only reads the board state, or changes nothing in it, leaves the file alone (its
// inode, time and links), shares its lock with other readers, and needs no write access.
TEST_F(FileSafety, ARunThatChangesNothingWritesNothing) {
  const std::string state = "--board-state " + At("state.json") + " ";
  ASSERT_EQ(Host(state + "set 10080003 1 --save").exitCode, 0);
  fs::create_hard_link(Path("state.json"), Path("link.json"));
  fs::create_directory(Path("out"));
  const std::string profile = At("out/p.json");
  ASSERT_EQ(Host(state + "save " + profile).exitCode, 0);
  auto files = [&] {
    auto snapshot = Snapshot(scratch_.Path());
    snapshot.erase("out");
    return snapshot;
  };
  const auto before = files();
  const std::string reads[] = {
      "get 10080003", "list --no-values", "sensors", "diff " + profile,
      "apply --dry-run " + profile, "save " + At("out/q.json"),
      "apply " + profile,       // the board holds it already
      "set 10080003 1 --save",  // the value it holds
  };
  for (const std::string &command : reads) {
    SCOPED_TRACE(command);
    ToolRun run = Host(state + command);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_EQ(files(), before);
  }
  EXPECT_EQ(fs::hard_link_count(Path("state.json")), 2u);

  // A board state not there yet is the fresh board's: a diff or a dry run compares against it
  // and makes no file (nor its lock); `list` still makes it, for a run that starts a machine.
  for (const std::string &command : {"diff " + profile, "apply --dry-run " + profile}) {
    SCOPED_TRACE(command);
    ToolRun run = Host("--board-state " + At("new.json") + " " + command);
    EXPECT_EQ(run.exitCode, command[0] == 'd' ? 1 : 0) << run.Both();
    EXPECT_NE(run.out.find("Fast Boot: Disabled → Auto"), std::string::npos) << run.out;
    EXPECT_EQ(files(), before);
  }
  ASSERT_EQ(Host("--board-state " + At("new.json") + " list --no-values").exitCode, 0);
  EXPECT_TRUE(fs::exists(Path("new.json")));
  fs::remove(Path("new.json"));
  fs::remove(Path("new.json.lock"));

  // Readers share the lock; a run that may write waits for them.
  {
    tools::FileLock reader(Path("state.json").string(), "the board state", false, true);
    EXPECT_EQ(Host("--no-wait " + state + "get 10080003").exitCode, 0);
    ToolRun writer = Host("--no-wait " + state + "set 10080003 0 --save");
    EXPECT_EQ(writer.exitCode, 2) << writer.Both();
    EXPECT_NE(writer.err.find("is in use by another run"), std::string::npos) << writer.err;
  }

  // In a directory this user cannot write (root writes everywhere, so it is left out).
  if (::geteuid() == 0) return;
  fs::permissions(scratch_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  fs::remove(Path("state.json.lock"));
  for (const std::string &command :
       {std::string("get 10080003"), "diff " + profile, "apply --dry-run " + profile}) {
    SCOPED_TRACE(command);
    ToolRun run = Host(state + command);
    EXPECT_EQ(run.exitCode, 0) << run.Both();
  }
  fs::permissions(scratch_.Path(), fs::perms::owner_all);
}

TEST(AtomicFile, AnUncommittedFileLeavesTheTargetAsItWasAndNoTemporary) {
  support::ScratchDirectory scratch;
  const fs::path target = scratch.Path() / "state.json";
  WriteText(target, "old\n");
  {
    tools::AtomicFile file(target.string(), "the board state");
    file.Write("half of the new");
    EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), scratch.Path());
    EXPECT_EQ(support::ReadWholeFile(target), "old\n");
  }
  EXPECT_EQ(support::ReadWholeFile(target), "old\n");
  EXPECT_TRUE(Temporaries(scratch.Path()).empty());

  // Two files for one target at once get temporaries of their own; the last commit wins.
  tools::AtomicFile first(target.string(), "the board state");
  tools::AtomicFile second(target.string(), "the board state");
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  first.Write("first\n");
  second.Write("second\n");
  first.Commit();
  second.Commit();
  EXPECT_EQ(support::ReadWholeFile(target), "second\n");
  EXPECT_TRUE(Temporaries(scratch.Path()).empty());

  // A directory is refused; a device is written as it is, never renamed over.
  EXPECT_THROW(tools::WriteFileAtomically(scratch.Path().string(), "x", "the file"),
               tools::FileError);
  tools::WriteFileAtomically("/dev/null", "discarded", "the file");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
