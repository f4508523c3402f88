#include "show/text_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace vuvudava {
namespace {

using Alignment = TextTable::Alignment;

// A record column that is never cut, a number column and a text column.
TextTable sample_table() {
  TextTable table({{"RECORD", Alignment::right, false},
                   {"K1 I 11-12 D", Alignment::right},
                   {"K2 C 1-10 A", Alignment::left}});
  table.add_row({"7", "-3", "SMITH"});
  table.add_row({"12345", "32767", "A LONGER NAME HERE"});
  table.add_row({"3", "0", ""});
  return table;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns on a terminal: the ellipsis takes one.
std::size_t columns_of(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
  }));
}

TEST(TextTableTest, AlignsTheColumnsAndPrintsThemWhole) {
  EXPECT_EQ(sample_table().render(),
            "RECORD  K1 I 11-12 D  K2 C 1-10 A\n"
            "     7            -3  SMITH\n"
            " 12345         32767  A LONGER NAME HERE\n"
            "     3             0\n");
}

TEST(TextTableTest, NarrowsTheWidestColumnsToFitAWidth) {
  // 40 columns wide: the text column is narrowed to the number column's width,
  // then the two take turns, the later one first.
  EXPECT_EQ(sample_table().render(30),
            "RECORD  K1 I 11-1…  K2 C 1-10…\n"
            "     7          -3  SMITH\n"
            " 12345       32767  A LONGER …\n"
            "     3           0\n");
  // Wide enough: the same as whole.
  EXPECT_EQ(sample_table().render(40), sample_table().render());
}

TEST(TextTableTest, NoLineIsWiderThanTheWidth) {
  for (std::size_t width = 1; width <= 45; ++width) {
    const std::vector<std::string> lines = lines_of(sample_table().render(width));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
      EXPECT_LE(columns_of(line), width) << "width " << width << ": '" << line << "'";
    }
    // The record numbers stay whole as long as their column fits.
    if (width >= 10) {
      EXPECT_EQ(lines[2].substr(0, 6), " 12345") << "width " << width;
    }
  }
  // Too narrow for the columns: lines are cut at the width.
  EXPECT_EQ(lines_of(sample_table().render(8))[2], " 12345 …");
}

}  // namespace
}  // namespace vuvudava
