/*
 * Exercises UpdateLog with a counting clock and a captured standard-error sink, inside a scratch
 * folder under the system temp directory.
 */
#include "core/desktop/update_log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quib::desktop {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Named from the run's random seed and the current test's name. It is removed both before and
// after, so leftovers from an earlier run cannot change the result.
struct ScratchFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quib-update-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ScratchFolder() { std::filesystem::remove_all(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

TEST(UpdateLog, WritesEachLineToStandardErrorAndAppendsItToTheFileItMakes) {
    ScratchFolder scratch;
    // None of these folders exist yet, so the first write must create them.
    const auto file = scratch.path / "com.quibsecurity.desktop" / "logs" / "update.log";
    std::vector<std::string> lines;
    // The clock returns and then increments, so the two lines get 1765900000 and 1765900001.
    long long now = 1765900000;
    UpdateLog log{file, [&now] { return now++; }, [&lines](const std::string& line) { lines.push_back(line); }};
    log.write("started, version 1.0.0");
    log.write("checking");
    EXPECT_EQ(lines, (std::vector<std::string>{"[quib:update] started, version 1.0.0", "[quib:update] checking"}));
    EXPECT_EQ(read_all(file), "1765900000 started, version 1.0.0\n1765900001 checking\n");

    // A later run appends.
    UpdateLog again{file, [] { return 1765900100LL; }, [](const std::string&) {}};
    again.write("up to date");
    EXPECT_EQ(read_all(file), "1765900000 started, version 1.0.0\n1765900001 checking\n1765900100 up to date\n");
}

TEST(UpdateLog, AFileThatCannotBeWrittenLeavesStandardErrorAlone) {
    ScratchFolder scratch;
    std::filesystem::create_directories(scratch.path);
    // A plain file named logs stands where a folder is needed, so create_directories and the open
    // both fail; the standard-error line must still arrive.
    std::ofstream(scratch.path / "logs") << "a file where the folder should be";
    std::vector<std::string> lines;
    UpdateLog log{scratch.path / "logs" / "update.log", {}, [&lines](const std::string& line) { lines.push_back(line); }};
    log.write("checking");
    EXPECT_EQ(lines, (std::vector<std::string>{"[quib:update] checking"}));
}

}  // namespace
}  // namespace quib::desktop
