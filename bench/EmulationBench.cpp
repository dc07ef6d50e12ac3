// The emulation's own cost per byte: OnReceive plus the drawing of what it
// does not take, on a real curses screen, without the refresh.
#include <benchmark/benchmark.h>

#include <memory>

#include "LoopbackLink.h"
#include "Streams.h"
#include "TestTerminal.h"
#include "emul/Wyse50Emulator.h"

namespace {

// Holds what one benchmark run needs around the emulator: the link OnReceive is given and an 80 by
// 25 screen to draw on.
struct Bench_c {
  LoopbackLink_c mLoopback;
  TestScreen_c mScreen{80, 25};
};

// The link, the screen and the stream are made before the timed loop, so their cost stays out of
// the figure. The screen's contents carry over from one pass to the next.
void Run(benchmark::State& state, TerminalEmulator_i& emulator, const std::string& stream) {
  Bench_c bench;
  Window_c& window = bench.mScreen.Window();
  for (auto _ : state) {
    // Starts empty in each pass, so no partial sequence carries over.
    std::string pending;
    for (char byte : stream) {
      if (!emulator.OnReceive(byte, pending, window, bench.mLoopback.mLink)) {
        window.DrawCell(static_cast<unsigned char>(byte));
      }
    }
  }
  // Uses the stream's real size, since MixStream may trim its end; ten passes over 65536 bytes
  // count as 655360.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_Wyse50Text(benchmark::State& state) {
  Wyse50Emulator_c emulator;
  Run(state, emulator, TextStream(64 * 1024));
}

void BM_Wyse50Mix(benchmark::State& state) {
  Wyse50Emulator_c emulator;
  Run(state, emulator, MixStream(64 * 1024));
}

void BM_Wyse50Form(benchmark::State& state) {
  Wyse50Emulator_c emulator;
  Run(state, emulator, FormStream(64 * 1024));
}

void BM_Wyse50Progress(benchmark::State& state) {
  Wyse50Emulator_c emulator;
  Run(state, emulator, ProgressStream(64 * 1024));
}

// The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50).
void BM_WholeScreenMix(benchmark::State& state) {
  Wyse50Emulator_c emulator(true);
  Run(state, emulator, MixStream(64 * 1024));
}

void BM_WholeScreenAttributes(benchmark::State& state) {
  Wyse50Emulator_c emulator(true);
  Run(state, emulator, AttributeStream(64 * 1024));
}

// Takes the same text as BM_Wyse50Text, so the two rates compare the emulators alone.
void BM_NullText(benchmark::State& state) {
  NullEmulator_c emulator;
  Run(state, emulator, TextStream(64 * 1024));
}

BENCHMARK(BM_Wyse50Text);
BENCHMARK(BM_Wyse50Mix);
BENCHMARK(BM_Wyse50Form);
BENCHMARK(BM_Wyse50Progress);
BENCHMARK(BM_WholeScreenMix);
BENCHMARK(BM_WholeScreenAttributes);
BENCHMARK(BM_NullText);

} // namespace

int main(int argc, char** argv) {
  // Must come before the benchmarks run, as each opens a screen.
  PrepareCursesTestEnvironment();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
