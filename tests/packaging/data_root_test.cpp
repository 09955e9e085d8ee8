#include "app/data_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using quizdor::app::ChooseDataRoot;

namespace {

class DataRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("quizdor-data-root-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        repo_ = root_ / "src" / "data";
        fs::create_directories(root_ / "usr" / "bin");
        fs::create_directories(repo_ / "scenes");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    fs::path repo_;
};

}  // namespace

TEST_F(DataRootTest, InstalledDataBesideTheExecutableWinsOverTheBuildTimeFolder) {
    fs::create_directories(root_ / "usr" / "share" / "quizdor" / "scenes");
    EXPECT_EQ(ChooseDataRoot(root_ / "usr" / "bin" / "quizdor", "../share/quizdor", repo_),
              root_ / "usr" / "share" / "quizdor");
}

TEST_F(DataRootTest, FallsBackToTheBuildTimeFolderWithoutAnInstalledDataRoot) {
    struct Case {
        const char* what;
        fs::path executable;
        bool makeShareFolder;  // share/quizdor exists but has no scenes/
    };
    const Case cases[] = {
        {"a build-tree executable", root_ / "usr" / "bin" / "quizdor", false},
        {"a share folder without scenes/", root_ / "usr" / "bin" / "quizdor", true},
        {"an unknown executable path", fs::path(), false},
    };
    for (const auto& c : cases) {
        if (c.makeShareFolder) fs::create_directories(root_ / "usr" / "share" / "quizdor");
        EXPECT_EQ(ChooseDataRoot(c.executable, "../share/quizdor", repo_), repo_) << c.what;
    }
}

TEST(RunningExecutable, NamesThisTestProgram) {
    auto self = quizdor::app::RunningExecutable();
    EXPECT_TRUE(self.is_absolute()) << self;
    EXPECT_EQ(self.filename(), "quizdor_data_root_tests");
}
