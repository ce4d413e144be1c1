// Time of the line diff on texts shaped like fixed files: prints the median
// of several runs for each.
//   scattered: 50,000 lines with a one-line edit every 997 lines;
//   dense:     the 8 MB module of bench/gen_scale_file.py (320,000 lines) with
//              the fix applied: every definition line and every other call
//              changed, between lines that repeat throughout the file;
//   unlike:    two unrelated texts of 100,000 lines of three kinds each, where
//              no search ends early.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/line_diff.h"

namespace {

void measure(const char* name, const std::string& old_text, const std::string& new_text, int runs) {
  std::vector<double> times;
  size_t size = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    size = brevant::support::unified_hunks(old_text, new_text).size();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%-10s %7zu + %7zu bytes, %9zu bytes of hunks: median %9.2f ms (min %9.2f ms)\n", name, old_text.size(),
              new_text.size(), size, times[times.size() / 2], times.front());
}

// One unit of bench/gen_scale_file.py, before or after the fix; the padding
// is the original unit's.
std::string unit(int index, bool fixed) {
  char name[16];
  std::snprintf(name, sizeof name, "f%07d", index);
  const std::string b = std::to_string(index % 1000);
  const std::string call =
      std::string(name) + "(" + std::to_string(index) + (index % 2 == 0 ? ", " + std::to_string(index + 1) : "");
  const std::string text = "def " + std::string(name) + "(a, b=" + b + "):\n    return a + b\n" + call + ")\n";
  const size_t pad = text.size() < 99 ? 99 - text.size() : 0;
  const std::string padding = pad > 0 ? "#" + std::string(pad - 1, 'x') + "\n" : "";
  if (!fixed) return text + padding;
  return "def " + std::string(name) + "(a, b):\n    return a + b\n" + call + (index % 2 ? ", b=" + b : "") + ")\n" +
         padding;
}

}  // namespace

int main() {
  std::string old_text, new_text;
  for (int i = 0; i < 50000; ++i) {
    std::string line =
        "    value_" + std::to_string(i % 1500) + " = compute(argument, other=" + std::to_string(i) + ")\n";
    old_text += line;
    new_text += i % 997 == 3 ? "    value = compute(argument)\n" : line;
  }
  measure("scattered", old_text, new_text, 15);

  old_text = new_text = "\"\"\"Generated: 80000 functions with a default, each called once.\"\"\"\n";
  for (int i = 0; i < 80000; ++i) {
    old_text += unit(i, false);
    new_text += unit(i, true);
  }
  measure("dense", old_text, new_text, 3);

  std::mt19937 random(1);
  old_text.clear();
  new_text.clear();
  for (int i = 0; i < 100000; ++i) {
    old_text += "kind " + std::to_string(random() % 3) + "\n";
    new_text += "kind " + std::to_string(random() % 3) + "\n";
  }
  measure("unlike", old_text, new_text, 3);
}
