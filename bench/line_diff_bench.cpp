// Time of the line diff on a 50,000-line text with scattered one-line edits,
// the shape of a fixed file: prints the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/line_diff.h"

int main() {
  std::string old_text, new_text;
  for (int i = 0; i < 50000; ++i) {
    std::string line = "    value_" + std::to_string(i % 1500) + " = compute(argument, other=" + std::to_string(i) + ")\n";
    old_text += line;
    new_text += i % 997 == 3 ? "    value = compute(argument)\n" : line;
  }
  std::vector<double> times;
  size_t size = 0;
  for (int run = 0; run < 15; ++run) {
    auto start = std::chrono::steady_clock::now();
    size = brevant::support::unified_hunks(old_text, new_text).size();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("50000 lines, %zu edits, %zu bytes of hunks: median %.2f ms (min %.2f ms)\n", size_t{50000 / 997 + 1}, size,
              times[times.size() / 2], times.front());
}
