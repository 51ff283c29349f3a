// The crash handler, run in forked children: the report file, its mode, the exit status, the fallback to the
// error stream, and the breakpoint trap left alone.
#include "platform/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Each test gets a folder of its own, with a random number in its name so that runs side by side
// do not share one. Teardown takes the error-code form of the removal, so a failed cleanup does
// not throw.
struct CrashHandler : ::testing::Test {
  std::filesystem::path folder;
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("qb-crash-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // A file that cannot be opened reads as an empty string, so a missing report shows up as a
  // failed text comparison.
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CrashHandler, FatalSignalsWriteAPrivateReportAndExit) {
  struct Case {
    int sig;
    const char* name;
  } const cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path report = folder / "crash.mdmp";
    // An older report with wider permissions is replaced, and its mode narrowed.
    std::ofstream(report) << "old report that is longer than the new one could ever be .................";
    // The mode is set to 0644 outright, so the starting point does not depend on the umask.
    std::filesystem::permissions(report, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    // The block runs in a child process, so the handler and the signal never touch the test
    // runner, while the report stays on disk for the parent to read. A failed install exits with
    // 1, which cannot match 128 plus the signal, such as 139 for SIGSEGV (11).
    EXPECT_EXIT(
        {
          if (!Platform::InstallCrashHandler(report.string())) _exit(1);
          raise(c.sig);
        },
        ::testing::ExitedWithCode(128 + c.sig), "Crash report written to .*crash\\.mdmp");
    const std::string text = Read(report);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("Crash report\nSignal: " + std::to_string(c.sig) + " (" + c.name + ")\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nBacktrace:\n"), std::string::npos);
    EXPECT_EQ(text.find("old report"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(CrashHandler, UnwritableReportGoesToTheErrorStream) {
  // The "missing" folder is never created, so the report cannot be opened.
  const std::filesystem::path report = folder / "missing" / "crash.mdmp";
  EXPECT_EXIT(
      {
        Platform::InstallCrashHandler(report.string());
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(128 + SIGSEGV), "Cannot write the crash report to .*\nCrash report\nSignal: 11 ");
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(CrashHandler, BreakpointTrapStaysUncaughtAndBadPathsAreRefused) {
  EXPECT_FALSE(Platform::InstallCrashHandler(""));
  EXPECT_FALSE(Platform::InstallCrashHandler(std::string(5000, 'a')));
  struct sigaction before {}, trap {}, segv {};
  // A null new action only queries. The saved handler is compared after removal, so the test also
  // holds where the runner has a SIGSEGV handler of its own.
  sigaction(SIGSEGV, nullptr, &before);
  ASSERT_TRUE(Platform::InstallCrashHandler((folder / "crash.mdmp").string()));
  sigaction(SIGTRAP, nullptr, &trap);
  sigaction(SIGSEGV, nullptr, &segv);
  EXPECT_EQ(trap.sa_handler, SIG_DFL);
  // An alternate stack lets the handler run even when the fault is an exhausted stack.
  EXPECT_NE(segv.sa_flags & SA_ONSTACK, 0);
  Platform::RemoveCrashHandler();
  sigaction(SIGSEGV, nullptr, &segv);
  EXPECT_EQ(segv.sa_sigaction, before.sa_sigaction);
}

}  // namespace
