/*
 * Tests SettingsStore, which holds one JSON object of settings in a single file, and
 * SettingsStores, which opens stores by plain name under one folder. A store reads its file when
 * built and treats a missing, unparseable, non-object or over-deep file as empty. set refuses
 * values nested deeper than kMaxValueDepth, so that everything saved can be read back. save writes
 * compact JSON, creates missing folders and writes through symbolic links. The first save after an
 * unreadable non-empty file moves that file aside under a free .unreadable name.
 */
#include "shell/settings_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/json/json.hpp"
#include "support/temp_folder.hpp"

namespace lumtra::shell {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text) {
    // Binary mode keeps the bytes exactly as given, which the invalid-byte and NUL cases rely on.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) { return test::read_file(folder_ / name); }

  test::TempFolder folder_;
};

TEST_F(SettingsStoreTest, UnreadableContentGivesAnEmptyStore) {
  // The null entry stands for no file at all, since the earlier file is removed and nothing is
  // written.
  for (const char* content :
       {static_cast<const char*>(nullptr), "", "{not json", "[1,2]", "\"x\""}) {
    SCOPED_TRACE(content ? content : "(no file)");
    // Removing the previous case's file lets each case start alone.
    fs::remove(folder_ / ".settings.dat");
    if (content) write(".settings.dat", content);
    SettingsStore store(folder_ / ".settings.dat");
    EXPECT_TRUE(store.get("LUMTRA_SOURCE").is_null());
  }
}

// A file nested too deep to hold is unreadable like any other; the page's strings read whole.
TEST_F(SettingsStoreTest, DeepFilesAreUnreadableAndPageStringsReadWhole) {
  // 300000 levels is past what the reader holds, so the whole file is refused, and even the
  // top-level LUMTRA_SOURCE is lost.
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  write("deep.dat", R"({"LUMTRA_SOURCE":"x","other":)" + deep + "}");
  EXPECT_TRUE(SettingsStore(folder_ / "deep.dat").get("LUMTRA_SOURCE").is_null());
  write("page.dat", R"({"a":"x\u0000y","b":"\ud800z"})");
  SettingsStore page(folder_ / "page.dat");
  EXPECT_EQ(page.get("a"), std::string("x\0y", 3));
  EXPECT_EQ(page.get("b"), "\xEF\xBF\xBDz");
}

// Arrays nested `depth` levels deep: [[...]].
nlohmann::json nested(int depth) {
  nlohmann::json value = nlohmann::json::array();
  // The loop wraps depth-1 times. For example, nested(3) goes [] to [[]] to [[[]]], and nested(1)
  // is just [].
  for (int level = 1; level < depth; ++level) value = nlohmann::json::array({std::move(value)});
  return value;
}

// The file nests each value one level deeper than the value itself: what the store takes must
// still read back at the next start, with every other setting.
TEST_F(SettingsStoreTest, AcceptedValuesReadBackAtTheNextStartAndDeeperOnesAreRefused) {
  struct Case {
    int depth;
    bool accepted;
  };
  // Covers the shallowest value, the exact limit, one level past it, and a depth beyond even the
  // file reader's limit.
  for (const Case& row :
       {Case{1, true}, Case{SettingsStore::kMaxValueDepth, true},
        Case{SettingsStore::kMaxValueDepth + 1, false}, Case{json::kMaxDepth + 5, false}}) {
    SCOPED_TRACE(row.depth);
    fs::remove(folder_ / ".settings.dat");
    {
      SettingsStore store(folder_ / ".settings.dat");
      ASSERT_TRUE(store.set("LUMTRA_SOURCE", "kept"));
      // Setting before first lets the refusal case show that a refused set leaves the old value in
      // place.
      ASSERT_TRUE(store.set("deep", "before"));
      auto stored = store.set("deep", nested(row.depth));
      EXPECT_EQ(stored ? "stored" : stored.error(),
                row.accepted ? "stored" : "a value nested deeper than 127 levels cannot be stored");
      // Saving must still succeed after a refused set.
      ASSERT_TRUE(store.save());
    }
    // The first store is destroyed at the end of the block, so this one reads only what reached
    // the file.
    SettingsStore again(folder_ / ".settings.dat");
    EXPECT_EQ(again.get("LUMTRA_SOURCE"), "kept");
    EXPECT_EQ(again.get("deep"), row.accepted ? nested(row.depth) : nlohmann::json("before"));
  }
}

// A file that is there but cannot be read is moved aside by the first save, byte for byte, never
// written over; a file that held nothing is simply replaced.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsKeptAsideByTheFirstSave) {
  // As a store that took values one level too deep wrote them.
  const std::string too_deep = R"({"LUMTRA_SOURCE":"old","deep":)" +
                               std::string(json::kMaxDepth, '[') +
                               std::string(json::kMaxDepth, ']') + "}";
  struct Case {
    std::string content;
    bool kept_aside;
  };
  const Case cases[] = {
      {too_deep, true}, {"{not json", true}, {R"({"a":1}{)", true},
      {"[1,2]", true},  {"\"x\"", true},     {std::string("\xFF\xFE{", 3), true},
      {"", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.content.substr(0, 40));
    fs::remove(folder_ / ".settings.dat");
    // Removing the kept-aside copy too makes the existence check below belong to this case alone.
    fs::remove(folder_ / ".settings.dat.unreadable");
    write(".settings.dat", row.content);
    SettingsStore store(folder_ / ".settings.dat");
    EXPECT_TRUE(store.get("LUMTRA_SOURCE").is_null());
    ASSERT_TRUE(store.set("LUMTRA_MERGIN_SOURCE", "new"));
    ASSERT_TRUE(store.save());
    // A second save must not move the file aside again; the final file holds only values set
    // since, without the unreadable content.
    ASSERT_TRUE(store.set("LUMTRA_MERGIN_SOURCE", "newer"));
    ASSERT_TRUE(store.save());
    EXPECT_EQ(read(".settings.dat"), R"({"LUMTRA_MERGIN_SOURCE":"newer"})");
    EXPECT_EQ(fs::exists(folder_ / ".settings.dat.unreadable"), row.kept_aside);
    if (row.kept_aside) {
      EXPECT_EQ(read(".settings.dat.unreadable"), row.content);
    }
    // The store file plus at most one kept-aside copy; any leftover temporary file would raise the
    // count.
    EXPECT_EQ(folder_.entries(), row.kept_aside ? 2 : 1);
  }
}

// A file kept aside earlier is kept too: the next one takes a free name.
TEST_F(SettingsStoreTest, KeepingAsideNeverReplacesAnEarlierFileKeptAside) {
  write(".settings.dat.unreadable", "earlier");
  write(".settings.dat.unreadable-2", "earlier still");
  // Both .unreadable and .unreadable-2 are taken, so the damaged file must land on -3.
  write(".settings.dat", "{damaged");
  SettingsStore store(folder_ / ".settings.dat");
  ASSERT_TRUE(store.set("k", 1));
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read(".settings.dat.unreadable"), "earlier");
  EXPECT_EQ(read(".settings.dat.unreadable-2"), "earlier still");
  EXPECT_EQ(read(".settings.dat.unreadable-3"), "{damaged");
  EXPECT_EQ(read(".settings.dat"), R"({"k":1})");
}

TEST_F(SettingsStoreTest, ValuesSurviveSaveAndReload) {
  {
    SettingsStore store(folder_ / ".settings.dat");
    // The value is JSON text held as a string, and it must come back as that same string, not
    // parsed.
    store.set("LUMTRA_SOURCE", "{\"sites\":[]}");
    store.set("LUMTRA_MERGIN_SOURCE", "第二行\n");
    ASSERT_TRUE(store.save());
  }
  SettingsStore again(folder_ / ".settings.dat");
  EXPECT_EQ(again.get("LUMTRA_SOURCE"), "{\"sites\":[]}");
  EXPECT_EQ(again.get("LUMTRA_MERGIN_SOURCE"), "第二行\n");
  EXPECT_TRUE(again.get("absent").is_null());
  // Compared after parsing so that key order does not decide the result.
  EXPECT_EQ(
      nlohmann::json::parse(read(".settings.dat")),
      nlohmann::json({{"LUMTRA_MERGIN_SOURCE", "第二行\n"}, {"LUMTRA_SOURCE", "{\"sites\":[]}"}}));
}

TEST_F(SettingsStoreTest, ReadsAnExistingFileBeforeTheFirstChange) {
  write(".settings.dat", R"({"LUMTRA_SOURCE":"kept"})");
  SettingsStore store(folder_ / ".settings.dat");
  // Keys from the existing file are kept alongside the new one on save.
  store.set("LUMTRA_MERGIN_SOURCE", "new");
  ASSERT_TRUE(store.save());
  EXPECT_EQ(nlohmann::json::parse(read(".settings.dat")),
            nlohmann::json({{"LUMTRA_MERGIN_SOURCE", "new"}, {"LUMTRA_SOURCE", "kept"}}));
}

TEST_F(SettingsStoreTest, CreatesTheDataFolderOnSave) {
  SettingsStore store(folder_ / "org.example.app" / ".settings.dat");
  store.set("k", 1);
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read("org.example.app/.settings.dat"), R"({"k":1})");
}

TEST_F(SettingsStoreTest, OnlyPlainNamesOpenAStore) {
  SettingsStores stores(folder_.path());
  EXPECT_TRUE(stores.open(".settings.dat"));
  // Empty, dot, dot-dot, any name with a separator and absolute paths are all refused, so a store
  // never leaves the folder.
  for (const char* name : {"", ".", "..", "../escape.dat", "a/b.dat", "/etc/passwd"}) {
    EXPECT_FALSE(stores.open(name)) << name;
  }
}

TEST_F(SettingsStoreTest, SaveAllWritesEveryOpenedStoreAndReportsFailures) {
  SettingsStores stores(folder_.path());
  (*stores.open(".settings.dat"))->set("a", 1);
  (*stores.open("other.dat"))->set("b", 2);
  // A folder at the store's path makes that one save fail while the others still write.
  fs::create_directory(folder_ / "taken.dat");  // a folder where the file should go
  (*stores.open("taken.dat"))->set("c", 3);
  ::testing::internal::CaptureStderr();
  stores.save_all();
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(".settings.dat"), R"({"a":1})");
  EXPECT_EQ(read("other.dat"), R"({"b":2})");
  EXPECT_TRUE(errors.starts_with("failed to save store \"taken.dat\" with error ")) << errors;
  // Exactly one line, for the single failed store, is written to standard error.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
  // The failed write left no temporary file behind.
  EXPECT_EQ(folder_.entries(), 3);
}

// A store file kept elsewhere behind a link stays there, and the link stays a link.
TEST_F(SettingsStoreTest, SaveWritesThroughALink) {
  fs::create_directory(folder_ / "elsewhere");
  write("elsewhere/real.dat", R"({"k":0})");
  // The link target is relative to the link's own folder; the save replaces the target's content
  // and leaves the link in place.
  fs::create_symlink("elsewhere/real.dat", folder_ / ".settings.dat");
  SettingsStore store(folder_ / ".settings.dat");
  store.set("k", 1);
  ASSERT_TRUE(store.save());
  EXPECT_TRUE(fs::is_symlink(folder_ / ".settings.dat"));
  EXPECT_EQ(read("elsewhere/real.dat"), R"({"k":1})");
}

}  // namespace
}  // namespace lumtra::shell
