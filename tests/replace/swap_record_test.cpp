// The record of files swapped in one after another: its bytes, and what the
// next holder of the first file's lock makes of every state a job stopped
// between or around its swaps can leave.

#include "replace/swap_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "replace/staging_names.h"
#include "support/job_run.h"
#include "support/temp_dir.h"

namespace vuvudava {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

TEST(SwapRecord, ItsBytesGiveBackItsEntriesAndNoPartOfThemIsARecord) {
  const std::vector<SwapEntry> entries = {
      {"index file", "/data/IDX.TXT", "/data/IDX.TXT.new-12-0", true, 1234567, 8},
      // Names may hold any byte but NUL, a line end too.
      {"sorted file", "/data/out\nput/S D.DAT", "/data/out\nput/S D.DAT.new-12-3", false,
       18446744073709551615u, 0}};
  const std::string text = swap_record_text(entries);
  EXPECT_EQ(parse_swap_record(text), entries);
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_EQ(parse_swap_record(text.substr(0, cut)), std::nullopt) << "cut after " << cut;
  }
  // A record made by hand from its fields; the first the count of entries.
  const auto record_of = [](const std::vector<std::string>& fields) {
    std::string made = "vuvudava swap record 1\n";
    for (const std::string& field : fields) made += field + '\0';
    return made + "end\n";
  };
  EXPECT_TRUE(parse_swap_record(record_of({"1", "index file", "/a", "/a.new-1-0", "1", "1", "1"})));
  const std::vector<std::string> not_records = {
      // Two entries said, one given.
      record_of({"2", "index file", "/a", "/a.new-1-0", "1", "1", "1"}),
      record_of({"1", "index file", "a", "/a.new-1-0", "1", "1", "1"}),
      record_of({"1", "index file", "/a", "/a.new-1-0", "2", "1", "1"}),
      record_of({"1", "index file", "/a", "/a.new-1-0", "1", "x", "1"}),
      record_of({"1", "", "/a", "/a.new-1-0", "1", "1", "1"}),
      "my own notes\n",
  };
  for (const std::string& text_of_no_record : not_records) {
    EXPECT_EQ(parse_swap_record(text_of_no_record), std::nullopt) << text_of_no_record;
  }
}

// Where each file of the pair lies as the job stopped.
enum class At { nowhere, index, staged_index, sorted, staged_sorted };

struct StoppedState {
  const char* name;
  At new_index, earlier_index, new_sorted, earlier_sorted;
  // What the sorted file holds afterwards: "new", "earlier" or "" for none.
  const char* sorted_after;
  const char* note;  // how the note begins after the sorted file's path, "" for none
};

TEST(SwapRecord, TheNextHolderMakesTheSortedFileGoWithTheIndex) {
  const std::vector<StoppedState> states = {
      {"stopped before the first swap", At::staged_index, At::index, At::staged_sorted, At::sorted,
       "earlier", ""},
      {"stopped between the swaps", At::index, At::staged_index, At::staged_sorted, At::sorted,
       "new", ": the new sorted file put in place"},
      {"stopped after both swaps", At::index, At::staged_index, At::sorted, At::staged_sorted,
       "new", ""},
      {"stopped after both, the earlier files removed", At::index, At::nowhere, At::sorted,
       At::nowhere, "new", ""},
      {"stopped between the swaps of a first pair", At::index, At::nowhere, At::staged_sorted,
       At::nowhere, "new", ": the new sorted file put in place"},
      // Only what is given up in the wrong order leaves these.
      {"the index put back before the sorted file", At::staged_index, At::index, At::sorted,
       At::staged_sorted, "earlier", ": the earlier sorted file put back"},
      {"the index put back, a first sorted file not", At::staged_index, At::index, At::sorted,
       At::nowhere, "", ": the new sorted file removed"},
      {"stopped between the swaps, the new sorted file gone", At::index, At::staged_index,
       At::nowhere, At::sorted, "earlier", " is still the earlier sorted file"},
  };
  for (const StoppedState& state : states) {
    SCOPED_TRACE(state.name);
    TempDir dir;
    const fs::path index = dir / "IDX.TXT";
    const fs::path sorted = dir / "SORTED.DAT";
    const std::vector<std::pair<At, fs::path>> places = {
        {At::index, index},
        {At::staged_index, dir / "IDX.TXT.new-999999-0"},
        {At::sorted, sorted},
        {At::staged_sorted, dir / "SORTED.DAT.new-999999-0"}};
    const auto place_of = [&](At at) {
      for (const auto& [where, path] : places) {
        if (where == at) return path;
      }
      return fs::path();
    };
    const auto put = [&](At at, std::string_view text) -> std::uint64_t {
      if (at == At::nowhere) return 0;
      testing::write_file(place_of(at), text);
      struct stat status {};
      ::stat(place_of(at).c_str(), &status);
      return status.st_ino;
    };
    const std::uint64_t new_index = put(state.new_index, "new index");
    put(state.earlier_index, "earlier index");
    // A new file that is gone was still made: some inode that no file here has.
    std::uint64_t new_sorted = put(state.new_sorted, "new sorted records");
    if (state.new_sorted == At::nowhere) new_sorted = 1;
    put(state.earlier_sorted, "earlier sorted records");
    const bool had_earlier_sorted = state.earlier_sorted != At::nowhere;
    const std::vector<SwapEntry> entries = {
        {"index file", index, place_of(At::staged_index), true, new_index, 9},
        {"sorted file", sorted, place_of(At::staged_sorted), had_earlier_sorted, new_sorted, 18}};
    testing::write_file(swap_record_path(index), swap_record_text(entries));
    const std::optional<Bytes> index_before =
        fs::exists(index) ? std::optional(testing::read_file(index)) : std::nullopt;

    std::vector<std::string> notes;
    finish_interrupted_swaps(index, "index file", {}, host_system_calls(), no_lock_wait(), &notes);

    const std::string after = state.sorted_after;
    if (after.empty()) {
      EXPECT_FALSE(fs::exists(sorted));
    } else {
      EXPECT_EQ(
          testing::read_file(sorted),
          testing::to_bytes(after == "new" ? "new sorted records" : "earlier sorted records"));
    }
    // The index is never touched; nothing but the two files is left.
    EXPECT_EQ(fs::exists(index) ? std::optional(testing::read_file(index)) : std::nullopt,
              index_before);
    std::set<std::string> left = {"IDX.TXT"};
    if (!after.empty()) left.insert("SORTED.DAT");
    if (!index_before) left.erase("IDX.TXT");
    EXPECT_EQ(testing::file_names(dir.path()), left);
    if (*state.note == '\0') {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes.front().rfind(sorted.string() + state.note, 0), 0u) << notes.front();
    }
  }
}

}  // namespace
}  // namespace vuvudava
