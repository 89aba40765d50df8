// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/host/Registry.h"
#include "platform/host/SafeFile.h"

namespace {

namespace fs = std::filesystem;

// Checks how files are replaced, read with a size limit and locked, and how the registry loads and
// saves on top of that, using real files, links, pipes and processes. Each test works in a folder
// of its own, created before its body and deleted after it. Most tests provoke one condition, turn
// the resulting exception into an error number or message, and then list the folder to prove that
// nothing unexpected was left behind. The concurrency test forks processes instead, and they
// report back only through their exit codes.
class SafeFile : public ::testing::Test {
 protected:
  SafeFile() {
    // The process id and the test name keep test processes running at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              ("visu-safefile-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a folder left by an interrupted run could otherwise show up as
    // stray files.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~SafeFile() override { fs::remove_all(folder_); }

  static std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What the folder holds besides the given names.
  std::vector<std::string> strayFiles(std::vector<std::string> expected) const {
    // Hidden names are listed too, so a leftover dot file counts as stray. Subfolders are not
    // entered, and an expected name that is absent goes unreported.
    std::vector<std::string> stray;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        stray.push_back(name);
    }
    return stray;
  }
  // Returns 0 when the call throws nothing, so comparing with an errno value also proves that it
  // failed. Exceptions of other types pass through and fail the test.
  static int errorOf(auto&& f) {
    try {
      f();
    } catch (const std::system_error& e) {
      return e.code().value();
    }
    return 0;
  }

  fs::path folder_;
};

TEST_F(SafeFile, ReplacingKeepsPermissionsAndWritesThroughLinks) {
  const fs::path real = folder_ / "real", link = folder_ / "link", dangling = folder_ / "later";
  host::replaceFile(real, "one");
  ::chmod(real.c_str(), 0640);
  // The relative target is resolved against the link's own folder, not the working directory.
  fs::create_symlink("real", link);
  host::replaceFile(link, "two");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(real), "two");
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));

  // A link whose file does not exist yet gets that file, and stays a link.
  fs::create_symlink(folder_ / "made", dangling);
  host::replaceFile(dangling, "three");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(contents(folder_ / "made"), "three");
  EXPECT_EQ(strayFiles({"real", "link", "later", "made"}), std::vector<std::string>{});
}

TEST_F(SafeFile, AFailedReplaceSaysWhyAndLeavesNoTemporaryFile) {
  // A folder in the way makes the final rename fail after the temporary file was written.
  fs::create_directory(folder_ / "taken");
  EXPECT_EQ(errorOf([&] { host::replaceFile(folder_ / "taken", "x"); }), EISDIR);
  EXPECT_EQ(errorOf([&] { host::replaceFile(folder_ / "missing" / "file", "x"); }), ENOENT);
  // The link names itself, so following it never reaches a file and ends in ELOOP.
  fs::create_symlink("loop", folder_ / "loop");
  EXPECT_EQ(errorOf([&] { host::replaceFile(folder_ / "loop", "x"); }), ELOOP);
  EXPECT_EQ(strayFiles({"taken", "loop"}), std::vector<std::string>{});
}

TEST_F(SafeFile, ReadingStopsPastTheLimitAndRefusesFolders) {
  host::replaceFile(folder_ / "f", "12345");
  EXPECT_EQ(host::readFileAtMost(folder_ / "f", 5), "12345");
  // The limit is inclusive: five bytes pass a limit of 5, while a limit of 4 yields no value at
  // all, not the first four bytes.
  EXPECT_EQ(host::readFileAtMost(folder_ / "f", 4), std::nullopt);
  EXPECT_EQ(errorOf([&] { host::readFileAtMost(folder_, 5); }), EISDIR);
  EXPECT_EQ(errorOf([&] { host::readFileAtMost(folder_ / "none", 5); }), ENOENT);
}

TEST_F(SafeFile, ADeviceOrPipeIsWrittenIntoNotReplaced) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  // Opening a pipe for reading or writing normally blocks until the other end is opened, so the
  // reader needs its own thread. It finishes when the writer closes its end, and the join makes
  // its result readable here.
  std::thread reader([&] { read = contents(fifo); });
  host::replaceFile(fifo, "through the pipe");
  reader.join();
  EXPECT_EQ(read, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(strayFiles({"fifo"}), std::vector<std::string>{});
  EXPECT_EQ(errorOf([&] { host::replaceFile(folder_, "x"); }), EISDIR);
}

TEST_F(SafeFile, ARegistryLargerThanItsLimitIsRefusedWithoutReadingItAll) {
  const fs::path file = folder_ / "registry";
  // The header and the final newline add 7 bytes to a filler that already has the maximum size.
  // The unnamed stream is closed at the end of the statement, so the data is on file before the
  // load.
  std::ofstream(file) << "[Big]\n" << std::string(host::Registry::kMaxFileBytes, '#') << "\n";
  try {
    host::Registry::load(file.string());
    FAIL() << "a registry over the limit was read";
  } catch (const host::RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find(file.string() + " is larger than 1 MiB"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(SafeFile, ALockFileThatIsAPlantedLinkIsRefused) {
  fs::create_symlink(folder_ / "elsewhere", folder_ / "lock");
  EXPECT_EQ(errorOf([&] { host::FileLock lock(folder_ / "lock"); }), ELOOP);
  // The target must still be absent, which shows that the lock was not created through the link.
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

// Several programs registering and unregistering at once, as `visu register` loops do, while
// another reads: no change is lost, no save fails, and no reader sees a registry without the
// entry that nobody touches.
TEST_F(SafeFile, ConcurrentRegistryChangesLoseNothing) {
  const std::string file = (folder_ / "registry").string();
  { std::ofstream(file) << "# edited by hand\n[Hand.Added]\nlibrary=/opt/hand.so\n"; }
  constexpr int kWriters = 4, kRounds = 25;
  const fs::path done = folder_ / "writers-done";

  // The child leaves through _exit, so it never runs the fixture's destructor, which would delete
  // the folder the other processes are using.
  auto spawn = [](auto&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(spawn([&, w] {
      const std::string key = "Writer." + std::to_string(w);
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) {
        // Each writer ends every round with its key removed, making 50 saves in 25 rounds. Others
        // may save between its load and its own save.
        for (bool registering : {true, false}) {
          try {
            host::Registry r = host::Registry::load(file);
            if (registering)
              r.set({key, {{"round", std::to_string(round)}}});
            else
              r.remove(key);
            r.save();
          } catch (const std::exception&) {
            // Failures are counted because an expectation failing in a child would not reach the
            // parent's test result.
            ++failures;
          }
        }
      }
      // The rounds end on a removal, so this last registration gives the parent something to look
      // for.
      try {
        host::Registry r = host::Registry::load(file);
        r.set({key, {{"round", "last"}}});
        r.save();
      } catch (const std::exception&) {
        ++failures;
      }
      return failures == 0 ? 0 : 1;
    }));
  }
  const pid_t reader = spawn([&] {
    int reads = 0;
    // Bounded even if the writers never finish.
    for (; reads < 200000 && !fs::exists(done); ++reads) {
      try {
        if (!host::Registry::load(file).find("Hand.Added")) return 2;
      } catch (const std::exception&) {
        return 3;
      }
    }
    // Code 4 means that not one read took place, in which case the reader proved nothing.
    return reads > 0 ? 0 : 4;
  });

  auto exitCode = [](pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, so a crash cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(exitCode(writers[w]), 0) << "writer " << w;
  // Creates the empty file that stops the reader. It must come after the writers are reaped, so
  // that reading overlaps all their work, and before waiting for the reader, which would otherwise
  // run to its bound.
  std::ofstream{done};
  EXPECT_EQ(exitCode(reader), 0) << "2: the reader missed the hand-added entry, 3: it failed";

  const host::Registry r = host::Registry::load(file);
  ASSERT_NE(r.find("Hand.Added"), nullptr);
  EXPECT_EQ(r.find("Hand.Added")->value("library"), "/opt/hand.so");
  for (int w = 0; w < kWriters; ++w) {
    const host::RegistryEntry* e = r.find("Writer." + std::to_string(w));
    ASSERT_NE(e, nullptr) << "writer " << w << "'s last registration was lost";
    EXPECT_EQ(e->value("round"), "last");
  }
  // The hand-added entry plus one for each of the four writers makes 5, so duplicates would show
  // as well.
  EXPECT_EQ(r.entries().size(), 1u + kWriters);
  // The lock file is expected to stay behind; a temporary file from any save is not.
  EXPECT_EQ(strayFiles({"registry", ".registry.lock", "writers-done"}), std::vector<std::string>{});
}

TEST_F(SafeFile, ARegistryThatCannotBeSavedSaysWhy) {
  std::string message;
  try {
    // The folder does not exist yet and loading must accept that. Only afterwards does a plain
    // file take its place, so the error comes from the save. Without an exception the message
    // stays empty and the check below fails.
    host::Registry in = host::Registry::load((folder_ / "blocked" / "registry").string());
    std::ofstream(folder_ / "blocked") << "a file where the folder should be";
    in.set({"Visualization.Visu", {}});
    in.save();
  } catch (const host::RegistryError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("blocked/registry cannot be written (Not a directory)"), std::string::npos)
      << message;
}

}  // namespace
