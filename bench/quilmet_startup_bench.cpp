// quilmet-startup-bench: how long quilmet takes from launch to its main
// window shown and painted (the offscreen platform is enough: the window is
// laid out and painted into its backing store all the same).
//
//   quilmet-startup-bench [--runs N] [--figures FILE]
//
// Each run is a fresh process (this program again, with --child), started as
// quilmet is started; the parent takes the time from the launch to the end of
// the window's first paint, the child reports its own steps.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ui/program_start.h"

extern char** environ;

namespace {

// Notes the end of the first paint of the watched window, then ends the loop.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && painted < 0) {
      // The paint handler runs after this filter; end the loop once it did.
      QTimer::singleShot(0, [this] {
        painted = bench::WallSeconds();
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }
  double painted = -1;
};

// One start of quilmet, through the program's own entry. Prints the moments
// (monotonic seconds) of: entry, application made, windows made, shown, painted.
int Child(int argc, char** argv) {
  const double entry = bench::WallSeconds();
  double app_made = -1;
  double windows_made = -1;
  double shown = -1;
  FirstPaint first_paint;
  quilmet::StartObserver observer;
  observer.application_made = [&] { app_made = bench::WallSeconds(); };
  observer.windows_made = [&](QWidget& main_window) {
    windows_made = bench::WallSeconds();
    main_window.installEventFilter(&first_paint);
  };
  observer.shown = [&] {
    shown = bench::WallSeconds();
    QTimer::singleShot(10'000, [] { QApplication::exit(1); });  // never painted
  };
  const int result = quilmet::RunQuilmet(argc, argv, observer);
  if (result != 0 || first_paint.painted < 0) return 1;
  std::printf("%.6f %.6f %.6f %.6f %.6f\n", entry, app_made, windows_made, shown,
              first_paint.painted);
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);

  int runs = 5;
  std::string figures_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--figures") == 0) figures_path = argv[i + 1];
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::vector<double> to_painted, to_main, app, windows, show_to_paint;
  for (int run = 0; run < runs; ++run) {
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char child_flag[] = "--child";
    char* child_argv[] = {argv[0], child_flag, nullptr};
    const double launched = bench::WallSeconds();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) return 1;
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double entry, app_made, windows_made, shown, painted;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &entry, &app_made, &windows_made, &shown,
                    &painted) != 5) {
      std::fprintf(stderr, "quilmet-startup-bench: the window was not painted\n");
      return 1;
    }
    to_painted.push_back(painted - launched);
    to_main.push_back(entry - launched);
    app.push_back(app_made - entry);
    windows.push_back(windows_made - app_made);
    show_to_paint.push_back(painted - windows_made);
  }

  bench::Figures figures(figures_path);
  const std::string tag = "quilmet/startup";
  figures.Add(tag, "runs", runs, "");
  figures.Add(tag, "launch_to_painted_median", Median(to_painted) * 1e3, "ms");
  figures.Add(tag, "launch_to_painted_max",
              *std::max_element(to_painted.begin(), to_painted.end()) * 1e3, "ms");
  figures.Add(tag, "launch_to_main", Median(to_main) * 1e3, "ms");
  figures.Add(tag, "application_object", Median(app) * 1e3, "ms");
  figures.Add(tag, "windows_built", Median(windows) * 1e3, "ms");
  figures.Add(tag, "show_to_painted", Median(show_to_paint) * 1e3, "ms");
  return 0;
}
