// The configuration store: persistence across runs, the atomic write, and
// what a missing or broken store file gives.
#include "tools/hostlib/private_store.h"
#include "tools/hostlib/utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace hostlib;
namespace fs = std::filesystem;

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kophost-store-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "state" / "store.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path dir, file;
};

TEST_F(StoreTest, ValuesSurviveIntoTheNextRun) {
    {
        PrivateStore s;
        EXPECT_NE(s.open(file).find("does not exist yet"), std::string::npos);
        EXPECT_TRUE(s.set(u"accent", u"#3d8fd1"));
        EXPECT_TRUE(s.set(u"name \u00e9\u4e2d", u"v\u00e9"));
        EXPECT_TRUE(s.set(u"gone", u"x"));
        EXPECT_TRUE(s.erase(u"gone"));
    }
    PrivateStore again;
    EXPECT_EQ(again.open(file), "");
    EXPECT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.get(u"accent").value_or(u"?"), u"#3d8fd1");
    EXPECT_EQ(again.get(u"name \u00e9\u4e2d").value_or(u"?"), u"v\u00e9");
    EXPECT_FALSE(again.get(u"gone").has_value());
    EXPECT_FALSE(fs::exists(PrivateStore::tempPathFor(file))) << "the temporary file stayed";
}

TEST_F(StoreTest, AWriteThatDiedHalfwayLeavesTheStoreIntact) {
    {
        PrivateStore s;
        s.open(file);
        s.set(u"accent", u"red");
    }
    // A run that died while writing leaves a partial temporary file.
    write(PrivateStore::tempPathFor(file), "{\"format\": \"kophost-st");
    PrivateStore s;
    EXPECT_EQ(s.open(file), "");
    EXPECT_EQ(s.get(u"accent").value_or(u"?"), u"red");
    EXPECT_TRUE(s.set(u"accent", u"blue"));
    PrivateStore after;
    after.open(file);
    EXPECT_EQ(after.get(u"accent").value_or(u"?"), u"blue");
}

TEST_F(StoreTest, AFailedWriteKeepsThePreviousStoreAndSaysSo) {
    PrivateStore s;
    s.open(file);
    ASSERT_TRUE(s.set(u"accent", u"red"));
    const std::string before = read(file);
    // The temporary file cannot be created: a folder stands in its place.
    fs::create_directories(PrivateStore::tempPathFor(file));
    std::string error;
    EXPECT_FALSE(s.set(u"accent", u"blue", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(read(file), before);
    EXPECT_EQ(s.get(u"accent").value_or(u"?"), u"blue") << "kept in memory all the same";
}

TEST_F(StoreTest, BrokenOrMissingStoresStartEmptyWithAMessage) {
    struct Row {
        const char* name;
        const char* content; // null: no file
        const char* phrase;
    } rows[] = {
        {"missing", nullptr, "does not exist yet"},
        {"not JSON", "{\"strings\": {\"a\": ", "is not valid JSON"},
        {"empty file", "", "is not valid JSON"},
        {"no strings", "{\"format\": \"kophost-store\"}", "has no \"strings\" object"},
        {"array", "[1, 2]", "has no \"strings\" object"},
        {"number value", "{\"strings\": {\"a\": 5}}", "not a string"},
    };
    for (const Row& r : rows) {
        fs::remove_all(file.parent_path());
        if (r.content != nullptr)
            write(file, r.content);
        PrivateStore s;
        const std::string msg = s.open(file);
        EXPECT_NE(msg.find(r.phrase), std::string::npos) << r.name << ": " << msg;
        EXPECT_TRUE(s.entries().empty()) << r.name;
    }
}

TEST_F(StoreTest, ABrokenStoreIsMovedAsideBeforeTheFirstWrite) {
    write(file, "not json at all");
    PrivateStore s;
    EXPECT_NE(s.open(file).find(".broken"), std::string::npos);
    EXPECT_TRUE(s.set(u"accent", u"red"));
    fs::path aside = file;
    aside += ".broken";
    EXPECT_EQ(read(aside), "not json at all");
    PrivateStore again;
    EXPECT_EQ(again.open(file), "");
    EXPECT_EQ(again.get(u"accent").value_or(u"?"), u"red");
}

TEST(StoreMemory, WithoutAFileNothingIsWritten) {
    PrivateStore s;
    EXPECT_FALSE(s.persistent());
    EXPECT_TRUE(s.set(u"k", u"v"));
    EXPECT_EQ(s.get(u"k").value_or(u"?"), u"v");
}

} // namespace
