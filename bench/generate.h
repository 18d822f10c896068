// Generated inputs for the benchmarks: an echo list of n lines (a share of
// them with quoted tags, comments and tabs) and an area file of m records
// whose tags the list carries.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace qt_bench {

inline std::string TagOf(std::uint64_t i) { return std::string("BENCH.AREA.").append(std::to_string(i)); }

inline void WriteList(const std::string& path, std::uint64_t lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string line;
  for (std::uint64_t i = 0; i < lines; ++i) {
    line.clear();
    const std::string tag = TagOf(i);
    const std::string n = std::to_string(i);
    switch (i % 8) {
      case 0: line.append("\"").append(tag).append("\" Quoted tag and its description ").append(n); break;
      case 1: line.append(tag).append("\t\tTabs between the tag and the words\t").append(n); break;
      case 2: line.append("; a comment line ").append(n); break;
      case 3: line.append(tag).append("   Spaced   out   description ; moderated"); break;
      default: line.append(tag).append("          The description of echo number ").append(n); break;
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
}

inline void WriteAreas(const std::string& path, std::uint64_t records, std::uint64_t list_lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string record(2228, '\0');
  for (std::uint64_t i = 0; i < records; ++i) {
    for (std::size_t b = 112; b < record.size(); ++b) record[b] = static_cast<char>((b * 7 + i) & 0xFF);
    // Every area's tag is in the list, where the list has enough lines.
    const std::string tag = TagOf(list_lines > 0 ? (i * 7919) % list_lines : i);
    std::fill(record.begin(), record.begin() + 112, '\0');
    record.replace(0, tag.size(), tag);
    record.replace(51, tag.size(), tag);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
}

}  // namespace qt_bench
