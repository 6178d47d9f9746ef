// Entry point of the board's benchmark programs: an offscreen application,
// so the benchmarks run the same with or without a display.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
