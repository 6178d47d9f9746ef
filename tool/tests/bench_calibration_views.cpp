// The tool's full-screen views at 1920x1080 and 3840x2160:
// - the paint of one ring-timer tick (two-point timer 2, nine-point timer 2,
//   the hotkey view's timer 2), goal under 5 ms;
// - the UI thread's share of a core while a view is up with its timers
//   running as during calibration and nothing touched, goal under 10 %.
// After the run, each case's figure with its verdict: within or OVER.
#include <benchmark/benchmark.h>

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/fake_services.h"
#include "tool/calibration_views.h"
#include "tool/hotkey_pages.h"

namespace {

ui::FakeDesktop* g_desktop = nullptr;

// The goals: one tick's paint at 3840x2160 under 5 ms, the UI thread under
// 10 % of a core while a view is up. Full HD is judged by the same bounds.
constexpr double kTickGoalMs = 5.0;
constexpr double kUiGoalPercent = 10.0;

// What each case measured, judged after the run.
struct Measured {
  std::string name;
  double value;
  double goal;
  const char* unit;
};
std::vector<Measured> g_measured;

// The library calls a case again with more iterations until the time is
// long enough: the last call's figure is the case's.
void Record(Measured m) {
  for (Measured& known : g_measured)
    if (known.name == m.name) {
      known = std::move(m);
      return;
    }
  g_measured.push_back(std::move(m));
}

std::string CaseName(const char* what, const char* view, const benchmark::State& state) {
  return std::string(what) + " " + view + " " + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
}

// A view up on a screen of w x h: created, covering the screen, its timers
// as a running calibration sets them, and its first paint done.
struct Shown {
  virtual ~Shown() = default;
  virtual ui::Wnd& Window() = 0;
  virtual void Tick() = 0;
};

struct TwoPoint : Shown {
  static constexpr const char* kName = "two-point";
  tool::CCalViewDlg view;
  TwoPoint() {
    view.Create(nullptr);
    view.OnScreenSizeChanged();  // the targets of this screen
    view.SetTimer(1, 20);
    view.SetTimer(2, 150);
  }
  ui::Wnd& Window() override { return view; }
  void Tick() override { view.OnTimer(2); }
};

struct NinePoint : Shown {
  static constexpr const char* kName = "nine-point";
  tool::CCal9ViewDlg view;
  NinePoint() {
    view.Create(nullptr);
    view.OnScreenSizeChanged();
    view.SetTimer(1, 20);
    view.SetTimer(2, 200);
  }
  ui::Wnd& Window() override { return view; }
  void Tick() override { view.OnTimer(2); }
};

struct HotKeyPositioning : Shown {
  static constexpr const char* kName = "hotkey positioning";
  tool::CHotKeyCalDlg view;
  HotKeyPositioning() {
    view.Create(nullptr);  // timer 2 runs from here on
    const int w = ui::ScreenWidth(), h = ui::ScreenHeight();
    view.leftCount = view.rightCount = 17;
    view.leftPitch = view.rightPitch = (h - 5 * 17 - 155) / 17;
    view.leftRect = ui::Rect(0, 0, 160, h);
    view.rightRect = ui::Rect(w - 160, 0, w, h);
    view.SetTimer(1, 100);
  }
  ui::Wnd& Window() override { return view; }
  void Tick() override { view.OnTimer(2); }
};

template <class View>
std::unique_ptr<View> ShowView(int w, int h) {
  g_desktop->screen.size = QSize(w, h);
  auto v = std::make_unique<View>();
  ui::Wnd& wnd = v->Window();
  wnd.CoverScreen();
  wnd.show();
  ui::PumpUntil([&] { return wnd.PaintCount() > 0; }, 10000);
  return v;
}

template <class View>
void BM_RingTick(benchmark::State& state) {
  auto v = ShowView<View>(int(state.range(0)), int(state.range(1)));
  ui::Wnd& wnd = v->Window();
  int paints = 0;
  QElapsedTimer wall;
  wall.start();
  for (auto _ : state) {
    const int before = wnd.PaintCount();
    v->Tick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    paints += wnd.PaintCount() - before;
  }
  const double tickMs = double(wall.nsecsElapsed()) / 1e6 / double(std::max<int64_t>(1, state.iterations()));
  Record({CaseName("one tick,", View::kName, state), tickMs, kTickGoalMs, "ms"});
  state.counters["paints_per_tick"] = double(paints) / double(state.iterations());
  state.counters["window_w"] = wnd.width();
  state.counters["window_h"] = wnd.height();
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class View>
void BM_UiCoreShare(benchmark::State& state) {
  auto v = ShowView<View>(int(state.range(0)), int(state.range(1)));
  ui::Wnd& wnd = v->Window();
  constexpr int kUpMs = 3000;
  for (auto _ : state) {
    const int paintsBefore = wnd.PaintCount();
    const double cpuBefore = ThreadCpuMs();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(kUpMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = ThreadCpuMs() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e6;
    state.counters["ui_core_percent"] = 100.0 * cpu / elapsed;
    Record({CaseName("UI thread,", View::kName, state), 100.0 * cpu / elapsed, kUiGoalPercent, "% of a core"});
    state.counters["paints_per_s"] = 1000.0 * (wnd.PaintCount() - paintsBefore) / elapsed;
  }
}

void Screens(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->ArgNames({"w", "h"});
}

BENCHMARK_TEMPLATE(BM_RingTick, TwoPoint)->Apply(Screens)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RingTick, NinePoint)->Apply(Screens)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_RingTick, HotKeyPositioning)->Apply(Screens)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UiCoreShare, TwoPoint)->Apply(Screens)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UiCoreShare, NinePoint)->Apply(Screens)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UiCoreShare, HotKeyPositioning)->Apply(Screens)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::FakeDesktop desktop;
  g_desktop = &desktop;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!g_measured.empty()) std::printf("\n");
  for (const Measured& m : g_measured)
    std::printf("%s: %.2f %s, goal under %.0f %s: %s\n", m.name.c_str(), m.value, m.unit, m.goal, m.unit,
                m.value < m.goal ? "within" : "OVER");
  g_desktop = nullptr;
  return 0;
}
