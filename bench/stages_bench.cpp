// The list reader and the area pass in-process, over generated inputs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "areas/imail_area_file.h"
#include "fill/fill_pass.h"
#include "generate.h"
#include "lists/description_store.h"
#include "lists/list_reader.h"
#include "platform/console.h"
#include "platform/test_seam.h"
#include "run/run_state.h"

namespace {

// Takes every write and drops it with a success status, so the timings leave out the cost of a
// real screen or file.
class NullSink final : public quilltag::platform::ByteSink {
 public:
  quilltag::platform::IoStatus Put(std::string_view) override { return quilltag::platform::kIoOk; }
};
class NoKeys final : public quilltag::platform::KeySource {
 public:
  quilltag::platform::IoStatus ReadKey() override { return quilltag::platform::kIoOk; }
  void DiscardTypeAhead() override {}
};

// A folder of generated inputs, entered for the benchmark's time.
struct Inputs {
  std::string dir;
  // Members are built in the order declared: out is given sink, and console is given out and keys,
  // so each must stay below what it is given.
  NullSink sink;
  NoKeys keys;
  quilltag::platform::TranscriptOut out{sink, quilltag::platform::GlyphStyle::kRaw, "\n"};
  quilltag::platform::Console console{out, keys};
  Inputs(std::uint64_t lines, std::uint64_t areas) {
    dir = (std::filesystem::temp_directory_path() / (std::string("quilltag-stages-").append(std::to_string(::getpid())))).string();
    std::filesystem::create_directories(dir);
    // The whole process moves here, since the inputs are written and later opened by bare names.
    std::filesystem::current_path(dir);
    qt_bench::WriteList("LIST.NA", lines);
    qt_bench::WriteAreas("IMAIL.AR", areas, lines);
    // The seam keeps a pointer into this object, so the destructor resets it before console goes.
    quilltag::platform::Seam().console = &console;
  }
  ~Inputs() {
    quilltag::platform::ResetSeam();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
  }
};

// Needs a live Inputs for the list's relative name; the caller must release the store it creates.
void Load() {
  quilltag::ResetRunState();
  quilltag::ListFileName = "LIST.NA";
  quilltag::CreateStore(quilltag::StoreMinSize, quilltag::StoreMaxSize);
  quilltag::LoadList();
}

void BM_LoadList(benchmark::State& state) {
  const auto lines = static_cast<std::uint64_t>(state.range(0));
  Inputs inputs(lines, 0);
  for (auto _ : state) {
    Load();
    // Each pass creates a store, so its release is inside the measured time too.
    quilltag::ReleaseStore();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_LoadList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AreaPass(benchmark::State& state) {
  const auto areas = static_cast<std::uint64_t>(state.range(0));
  // With 10000 lines the areas' tags repeat: area 1 gets tag 7919, area 2 gets 15838 % 10000 =
  // 5838, and area 10000 the tag of area 0 again.
  Inputs inputs(10000, areas);
  // Loaded once ahead of the loop, so reading the list is not timed and all passes share one
  // store.
  Load();
  quilltag::RunChoices choices;
  choices.forced = true;
  choices.file = "IMAIL.AR";
  for (auto _ : state) {
    const auto file = quilltag::MakeImailAreaFile(choices, {});
    file->Open();
    quilltag::FillAreas(*file, choices.forced);
  }
  quilltag::ReleaseStore();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(areas));
}
BENCHMARK(BM_AreaPass)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
