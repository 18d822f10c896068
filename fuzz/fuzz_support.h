// What the fuzz targets share: a console that writes into a string, and a
// working folder of their own for the targets that need files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/console.h"

namespace qt_fuzz {

class StringSink final : public quilltag::platform::ByteSink {
 public:
  quilltag::platform::IoStatus Put(std::string_view bytes) override {
    text.append(bytes);
    // Held to a bound, so a long run cannot grow it without end.
    if (text.size() > (1u << 20)) text.erase(0, text.size() / 2);
    return quilltag::platform::kIoOk;
  }
  std::string text;
};

class NoKeys final : public quilltag::platform::KeySource {
 public:
  quilltag::platform::IoStatus ReadKey() override { return quilltag::platform::kIoOk; }
  void DiscardTypeAhead() override {}
};

// The console every target writes to.
inline quilltag::platform::Console& FuzzConsole() {
  static StringSink sink;
  static NoKeys keys;
  static quilltag::platform::TranscriptOut out(sink, quilltag::platform::GlyphStyle::kRaw, "\n");
  static quilltag::platform::Console console(out, keys);
  return console;
}

// Moves into a fresh temporary folder once, for the whole fuzzing run.
inline void EnterScratchFolder() {
  static bool done = false;
  if (done) return;
  char pattern[] = "/tmp/quilltag-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) std::abort();
  done = true;
}

inline void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace qt_fuzz
