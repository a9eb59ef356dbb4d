// Measures the real window for bench/bench-shell.sh (not a test): prints the wall-clock time at
// which the page's first frame with content was painted, then the invoke round trip of a trivial
// command measured inside the page.
//
//   first-paint-unix-ns <nanoseconds since the epoch>
//   invoke-round-trip-us <median> <p90> (over batches of calls)
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/window_harness.h"

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "vantorel-shell-probe needs a display\n");
    return 1;
  }
  auto& window = vantorel::app::test::Window::get();
  // Two animation frames after the header exists: the frame holding it has been painted.
  auto painted = window.run_js(R"(
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return "painted";)");
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (!painted) {
    std::fprintf(stderr, "no paint: %s\n", painted.error().c_str());
    return 1;
  }
  std::printf("first-paint-unix-ns %lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));

  // The page's clock is coarse, so each sample is the mean of a batch of sequential calls.
  auto timing = window.run_js(R"(
    const bridge = window.__vantorel;
    for (let i = 0; i < 50; i++) await bridge.invoke("cancel_processing", {});
    const samples = [];
    for (let batch = 0; batch < 40; batch++) {
      const start = performance.now();
      for (let i = 0; i < 50; i++) await bridge.invoke("cancel_processing", {});
      samples.push(((performance.now() - start) / 50) * 1000);
    }
    samples.sort((a, b) => a - b);
    return `${samples[20].toFixed(1)} ${samples[36].toFixed(1)}`;)",
                              std::chrono::seconds(120));
  if (!timing) {
    std::fprintf(stderr, "no timing: %s\n", timing.error().c_str());
    return 1;
  }
  std::printf("invoke-round-trip-us %s\n", timing->c_str());
  std::fflush(stdout);
  std::_Exit(0);
}
