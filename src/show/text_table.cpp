// The measuring of cells (UTF-8 continuation bytes take no column), the
// narrowing of the widest columns that may be cut, and the cutting of a cell
// with "…".

#include "show/text_table.h"

#include <algorithm>
#include <cassert>
#include <numeric>
#include <utility>

namespace vuvudava {

namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::size_t column_gap = 2;

// Columns a text takes: every byte but the continuation bytes of UTF-8.
std::size_t display_width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
  }));
}

// The text cut to width columns, its last column an ellipsis, when it is wider.
std::string fitted(std::string_view text, std::size_t width) {
  if (display_width(text) <= width) return std::string(text);
  if (width == 0) return {};
  std::string cut;
  std::size_t columns = 0;
  for (const char c : text) {
    const bool starts_column = (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    if (starts_column && columns++ == width - 1) break;
    cut += c;
  }
  return cut.append(ellipsis);
}

}  // namespace

TextTable::TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {
  for (const Column& column : columns_) widest_.push_back(column.heading.size());
}

void TextTable::measure_row(const std::vector<std::string>& cells) {
  assert(cells.size() == columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    widest_[c] = std::max(widest_[c], cells[c].size());
  }
}

void TextTable::add_row(std::vector<std::string> cells) {
  measure_row(cells);
  rows_.push_back(std::move(cells));
}

TextTable::Layout TextTable::layout(std::optional<std::size_t> width) const {
  std::vector<std::size_t> widths = widest_;
  if (width) {
    std::size_t total = std::accumulate(widths.begin(), widths.end(), std::size_t{0}) +
                        column_gap * (widths.empty() ? 0 : widths.size() - 1);
    while (total > *width) {
      // The widest column that may be cut; of equal ones the last, so that
      // the leading keys keep their text longest.
      std::size_t narrowed = widths.size();
      for (std::size_t c = 0; c < widths.size(); ++c) {
        if (columns_[c].may_cut && widths[c] > 1 &&
            (narrowed == widths.size() || widths[c] >= widths[narrowed])) {
          narrowed = c;
        }
      }
      if (narrowed == widths.size()) break;
      --widths[narrowed];
      --total;
    }
  }
  return {std::move(widths), width};
}

template <typename CellOf>
std::string TextTable::line_of(const Layout& layout, CellOf cell_of) const {
  std::string line;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const std::string cell = fitted(cell_of(c), layout.widths[c]);
    const std::size_t shown = display_width(cell);
    const std::string padding(layout.widths[c] > shown ? layout.widths[c] - shown : 0, ' ');
    if (c > 0) line.append(column_gap, ' ');
    if (columns_[c].alignment == Alignment::right) line += padding;
    line += cell;
    if (columns_[c].alignment == Alignment::left) line += padding;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  if (layout.width) line = fitted(line, *layout.width);
  line.push_back('\n');
  return line;
}

std::string TextTable::heading_line(const Layout& layout) const {
  return line_of(layout, [&](std::size_t c) -> std::string_view { return columns_[c].heading; });
}

std::string TextTable::row_line(const Layout& layout, const std::vector<std::string>& cells) const {
  assert(cells.size() == columns_.size());
  return line_of(layout, [&](std::size_t c) -> std::string_view { return cells[c]; });
}

std::string TextTable::render(std::optional<std::size_t> width) const {
  const Layout fitted_layout = layout(width);
  std::string text = heading_line(fitted_layout);
  for (const std::vector<std::string>& row : rows_) text += row_line(fitted_layout, row);
  return text;
}

}  // namespace vuvudava
