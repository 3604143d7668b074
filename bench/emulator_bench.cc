// Throughput of the local screen emulator over the art corpus: every byte the
// door sends passes through it, so this is bytes per second on real screens.
// libvterm on an 80x25 screen, fed the same bytes, is the baseline.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "term/screen_emulator.h"

namespace {

namespace fs = std::filesystem;

struct Corpus {
  std::vector<std::string> files;
  size_t bytes = 0;
  std::string problem;  // why there is nothing to run
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const fs::path dir = WISHLIZT_ART_DIR;
    if (!fs::is_directory(dir)) {
      out.problem = "art folder not found: " + dir.string() + " (configure with -DWISHLIZT_ART_DIR=...)";
      return out;
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() != ".md") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      std::ifstream in(p, std::ios::binary);
      out.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      out.bytes += out.files.back().size();
    }
    if (out.bytes == 0) out.problem = "no art files in " + dir.string();
    return out;
  }();
  return c;
}

// The corpus, or null once the run is marked as skipped.
const Corpus* corpusOrSkip(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.problem.empty()) return &c;
  state.SkipWithError(c.problem.c_str());
  return nullptr;
}

// Hands `feed` every file of the corpus, whole when `piece` is 0, otherwise
// `piece` bytes at a time.
template <typename Feed>
void feedCorpus(const Corpus& c, size_t piece, Feed&& feed) {
  for (const std::string& file : c.files) {
    const std::string_view bytes = file;
    if (piece == 0) {
      feed(bytes);
      continue;
    }
    for (size_t at = 0; at < bytes.size(); at += piece) feed(bytes.substr(at, piece));
  }
}

void setBytes(benchmark::State& state, const Corpus& c) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.bytes));
}

void runEmulator(benchmark::State& state, size_t piece) {
  const Corpus* c = corpusOrSkip(state);
  if (c == nullptr) return;
  wishlizt::ScreenBuffer screen;
  wishlizt::LocalScreenEmulator emu;
  // An ANSI caller's screen, as libvterm's beside it is an ANSI terminal.
  emu.avatarCaller = false;
  wishlizt::initLocalScreen(emu, 23);
  for (auto _ : state) {
    feedCorpus(*c, piece, [&](std::string_view bytes) { wishlizt::interpret(emu, screen, bytes); });
    benchmark::DoNotOptimize(screen.cells.data());
    benchmark::ClobberMemory();
  }
  setBytes(state, *c);
}

// The screens are code page 437 bytes, so libvterm reads them as 8-bit
// text; whatever it would answer the host is dropped.
struct Vterm {
  Vterm() : vt(vterm_new(25, 80)) {
    vterm_set_utf8(vt, 0);
    vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
  }
  ~Vterm() { vterm_free(vt); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
  VTerm* vt;
};

void runLibvterm(benchmark::State& state, size_t piece) {
  const Corpus* c = corpusOrSkip(state);
  if (c == nullptr) return;
  Vterm term;
  for (auto _ : state) {
    feedCorpus(*c, piece, [&](std::string_view bytes) { vterm_input_write(term.vt, bytes.data(), bytes.size()); });
    benchmark::ClobberMemory();
  }
  setBytes(state, *c);
}

// The whole corpus, file after file, into one emulator as one long call.
void BM_EmulatorArtCorpus(benchmark::State& state) { runEmulator(state, 0); }
BENCHMARK(BM_EmulatorArtCorpus);

// The door hands the emulator small pieces (display files go out 12 bytes at
// a time), so the per-call cost counts as well.
void BM_EmulatorArtCorpusIn12BytePieces(benchmark::State& state) { runEmulator(state, 12); }
BENCHMARK(BM_EmulatorArtCorpusIn12BytePieces);

void BM_LibvtermArtCorpus(benchmark::State& state) { runLibvterm(state, 0); }
BENCHMARK(BM_LibvtermArtCorpus);

void BM_LibvtermArtCorpusIn12BytePieces(benchmark::State& state) { runLibvterm(state, 12); }
BENCHMARK(BM_LibvtermArtCorpusIn12BytePieces);

}  // namespace
