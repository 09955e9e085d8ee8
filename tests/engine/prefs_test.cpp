#include "engine/prefs.h"

#include "engine/log.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        quizdor::eng::log::SetConsole(false);
        dir_ = std::filesystem::temp_directory_path() /
               ("qz-prefs-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "prefs.db";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_, file_;
};

TEST_F(PrefsTest, ValuesSurviveReopeningAndKeepTheirTypes) {
    {
        quizdor::eng::PreferenceStore s(file_);
        s.SetInt("n", 42);
        s.SetFloat("f", 0.25f);
        s.SetString("s", "Știință ăîâ");
        s.SetInt("gone", 1);
        s.DeleteKey("gone");
        // No Save: every write is committed at once.
    }
    quizdor::eng::PreferenceStore s(file_);
    EXPECT_EQ(s.GetInt("n"), 42);
    EXPECT_FLOAT_EQ(s.GetFloat("f"), 0.25f);
    EXPECT_EQ(s.GetString("s"), "Știință ăîâ");
    EXPECT_FALSE(s.HasKey("gone"));
    // A key of another type reads as the default.
    EXPECT_EQ(s.GetInt("s", 7), 7);
    EXPECT_EQ(s.GetString("n", "x"), "x");
    EXPECT_FALSE(s.keptAside());
}

TEST_F(PrefsTest, DamagedStoreIsKeptAsideAndDefaultsUsed) {
    const std::string garbage = "this is not a database, it is damaged data ....";
    std::ofstream(file_, std::ios::binary) << garbage << std::string(4096, 'x');
    quizdor::eng::PreferenceStore s(file_);
    ASSERT_TRUE(s.keptAside());
    EXPECT_TRUE(std::filesystem::exists(*s.keptAside()));
    std::ifstream in(*s.keptAside(), std::ios::binary);
    std::string head(garbage.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, garbage) << "the damaged file must be kept as it was";
    EXPECT_EQ(s.GetInt("PREF_NEURONS", 0), 0);
    s.SetInt("PREF_NEURONS", 5);
    quizdor::eng::PreferenceStore again(file_);
    EXPECT_EQ(again.GetInt("PREF_NEURONS"), 5);
    bool logged = false;
    for (auto& l : quizdor::eng::log::All())
        logged = logged || l.find("damaged") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(PrefsTest, ValueOfTheWrongKindInTheFileCountsAsDamage) {
    {
        quizdor::eng::PreferenceStore s(file_);
        s.SetInt("a", 1);
    }
    {
        // Tamper with the stored kind behind the store's back.
        SQLite::Database db(file_.string(), SQLite::OPEN_READWRITE);
        ASSERT_EQ(db.exec("UPDATE prefs SET value='x' WHERE key='a'"), 1);
    }
    quizdor::eng::PreferenceStore s(file_);
    EXPECT_TRUE(s.keptAside());
    EXPECT_FALSE(s.HasKey("a"));
}

// A prefs table of another layout reads, but without the key constraint every upsert
// fails: the writes of the whole run would be lost. Such a store is kept aside too.
TEST_F(PrefsTest, StoreOfAnotherLayoutIsKeptAsideAndWritesLast) {
    for (const char* layout : {
             "CREATE TABLE prefs (key TEXT, kind INTEGER NOT NULL, value)",
             "CREATE TABLE prefs (key TEXT PRIMARY KEY, value)",
             "CREATE TABLE prefs (key TEXT PRIMARY KEY, kind INTEGER, value, extra)",
         }) {
        SCOPED_TRACE(layout);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        {
            SQLite::Database db(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(layout);
        }
        {
            quizdor::eng::PreferenceStore s(file_);
            EXPECT_TRUE(s.keptAside());
            s.SetInt("PREF_NEURONS", 9);
        }
        quizdor::eng::PreferenceStore again(file_);
        EXPECT_FALSE(again.keptAside());
        EXPECT_EQ(again.GetInt("PREF_NEURONS"), 9);
    }
}

}  // namespace

namespace {

// A store written before the table of days existed: the keys table only, as the
// earlier game left it (made here with the sqlite3 tool, not with this store).
TEST_F(PrefsTest, AStoreFromBeforeTheDaysGainsThemAndKeepsEveryKey) {
    std::string cmd = "sqlite3 '" + file_.string() +
                      "' \"PRAGMA journal_mode=WAL; CREATE TABLE prefs (key TEXT PRIMARY KEY, kind "
                      "INTEGER NOT NULL, value); INSERT INTO prefs VALUES ('PREF_NEURONS', 0, 42), "
                      "('MUZICA', 0, 7), ('PREF_MUSIC_VOLUME', 1, 0.25), ('PREF_USER_NICKNAME', 2, "
                      "'Ana');\" > /dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sqlite3 command-line tool not available";
    {
        quizdor::eng::PreferenceStore s(file_);
        EXPECT_FALSE(s.keptAside()) << "an older store is ours, not damage";
        EXPECT_EQ(s.GetInt("PREF_NEURONS"), 42);
        EXPECT_EQ(s.GetInt("MUZICA"), 7);
        EXPECT_FLOAT_EQ(s.GetFloat("PREF_MUSIC_VOLUME"), 0.25f);
        EXPECT_EQ(s.GetString("PREF_USER_NICKNAME"), "Ana");
        EXPECT_TRUE(s.Days().empty());
        s.AddToDay("2027-01-02", 1, 1);
        s.AddToDay("2027-01-03", 1, 0);
        s.AddToDay("2027-01-03", 2, 2);
    }
    // Reopened: the days were committed with the keys untouched.
    quizdor::eng::PreferenceStore s(file_);
    EXPECT_EQ(s.All().size(), 4u);
    EXPECT_EQ(s.GetInt("PREF_NEURONS"), 42);
    using Day = quizdor::eng::PreferenceStore::DayCount;
    EXPECT_EQ(s.Days(),
              (std::map<std::string, Day>{{"2027-01-02", {1, 1}}, {"2027-01-03", {3, 2}}}));
}

}  // namespace
