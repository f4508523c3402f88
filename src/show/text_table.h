// TextTable: a table of text for a person, its columns aligned two blanks
// apart, narrowed to a width where asked, rendered whole or a line at a time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vuvudava {

// A table of text for a person to read: a heading row, then the rows, the
// columns aligned and two blanks apart.
class TextTable {
 public:
  enum class Alignment : std::uint8_t { left, right };

  struct Column {
    std::string heading;
    Alignment alignment = Alignment::left;
    // False for a column whose cells must be shown whole when the table is
    // narrowed.
    bool may_cut = true;
  };

  explicit TextTable(std::vector<Column> columns);

  // One cell per column, each printable ASCII only.
  void add_row(std::vector<std::string> cells);

  // Every row as a line ending in "\n", without trailing blanks. With a width,
  // no line is wider: the widest columns that may be cut are narrowed first,
  // a cell longer than its column is cut and ends in "…", and a line that is
  // still too wide is cut the same way at the width.
  std::string render(std::optional<std::size_t> width = std::nullopt) const;

  // The same a line at a time, for a table too long to hold: every row is
  // measured first (measure_row), then the columns' widths are laid out once
  // (layout) and each line is made from them (heading_line, row_line), giving
  // the text render() gives for those rows.
  void measure_row(const std::vector<std::string>& cells);
  struct Layout {
    std::vector<std::size_t> widths;
    std::optional<std::size_t> width;
  };
  Layout layout(std::optional<std::size_t> width = std::nullopt) const;
  std::string heading_line(const Layout& layout) const;
  std::string row_line(const Layout& layout, const std::vector<std::string>& cells) const;

 private:
  // One line of cells (cell_of(c) is column c's text).
  template <typename CellOf>
  std::string line_of(const Layout& layout, CellOf cell_of) const;

  std::vector<Column> columns_;
  // The widest cell of each column so far, its heading included.
  std::vector<std::size_t> widest_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace vuvudava
