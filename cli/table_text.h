// Aligned text tables for the human output.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace volkitctl {

inline std::string str(const QString& s) { return s.toStdString(); }

// Columns padded to their widest cell (counted in characters, not bytes),
// two blanks apart; the last column unpadded.
class TextTable {
public:
    explicit TextTable(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string render(const std::string& indent = "") const;

private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace volkitctl
