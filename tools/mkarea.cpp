// quilltag-mkarea: writes an IMAIL.AR-layout area file from a plain text
// description, for samples and trials.
//
//   quilltag-mkarea AREAS.TXT IMAIL.AR
//
// Each line of AREAS.TXT is TAG, a tab, and the area's description (which
// may be left out). Every record is 2228 bytes: the tag with its zero at
// offset 0, the description with its zero at offset 51, and a fixed pattern
// in the other bytes standing for the mail processor's own data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kRecordSize = 2228;
constexpr std::size_t kTagMax = 50;
constexpr std::size_t kDescriptionOffset = 51;
constexpr std::size_t kDescriptionMax = 60;
}  // namespace

constexpr const char* kUsage =
    "usage: quilltag-mkarea [--force] AREAS.TXT IMAIL.AR\n"
    "  Writes IMAIL.AR, an IMAIL area file for trials, from AREAS.TXT: one area\n"
    "  a line, its tag, a tab, and its description (which may be left out).\n"
    "  An IMAIL.AR that is there already is left as it is, unless --force is given.\n";

int main(int argc, char** argv) {
  std::vector<std::string> words;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h" || word == "/?") {
      std::cout << kUsage;
      return 0;
    }
    if (word == "--force" || word == "/FORCE" || word == "/force") {
      force = true;
    } else {
      words.push_back(word);
    }
  }
  if (words.size() != 2) {
    std::cerr << kUsage;
    return 2;
  }
  // A real area file is never written over by a slip of the hand.
  if (!force && std::ifstream(words[1], std::ios::binary)) {
    std::cerr << "quilltag-mkarea: " << words[1] << " is there already; it is left as it is (--force writes over it)\n";
    return 1;
  }
  char* names[] = {argv[0], words[0].data(), words[1].data()};
  argv = names;
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "quilltag-mkarea: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "quilltag-mkarea: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::string line;
  std::size_t index = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    std::string tag = line.substr(0, tab);
    std::string description = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    if (tag.size() > kTagMax) tag.resize(kTagMax);
    if (description.size() > kDescriptionMax) description.resize(kDescriptionMax);

    std::vector<unsigned char> record(kRecordSize);
    for (std::size_t i = 0; i < kRecordSize; ++i) {
      record[i] = static_cast<unsigned char>((i * 7 + index * 13) & 0xFF);
    }
    for (std::size_t i = 0; i < tag.size(); ++i) record[i] = static_cast<unsigned char>(tag[i]);
    record[tag.size()] = 0;
    for (std::size_t i = 0; i < description.size(); ++i) {
      record[kDescriptionOffset + i] = static_cast<unsigned char>(description[i]);
    }
    record[kDescriptionOffset + description.size()] = 0;
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    ++index;
  }
  out.close();
  if (!out) {
    std::cerr << "quilltag-mkarea: writing " << argv[2] << " failed\n";
    return 1;
  }
  std::cout << "quilltag-mkarea: " << index << " areas written to " << argv[2] << "\n";
  return 0;
}
