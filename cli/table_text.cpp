/*
 * Renders rows as aligned text: render first finds each column's widest cell in characters over
 * all rows, header included, then pads every cell but a row's last to that width plus two blanks.
 */
#include "table_text.h"

#include <algorithm>

namespace volkitctl {

namespace {

std::size_t width(const std::string& s) {
    // UTF-8: count the bytes that start a character.
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string TextTable::render(const std::string& indent) const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    }
    std::string out;
    for (const auto& row : rows_) {
        std::string line = indent;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Padding is the column width minus this cell's width plus two: with column widths 3
            // and 15, "ID" gets 3 - 2 + 2 = 3 blanks.
            if (i + 1 < row.size()) line.append(widths[i] - width(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Trailing blanks are trimmed before the newline, so a row whose last cells are empty ends
        // at its last text.
        out += line + "\n";
    }
    return out;
}

}  // namespace volkitctl
