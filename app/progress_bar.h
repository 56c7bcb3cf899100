#pragma once
// A text progress bar for the admin commands, drawn only when `err` is the terminal's standard
// error (never into a pipe or a log file). One line, redrawn in place; ended by the destructor.

#include <unistd.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>

namespace oe::admin {

class ProgressBar {
 public:
  ProgressBar(std::ostream& err, std::string label)
      : err_(err), label_(std::move(label)), shown_(&err == &std::cerr && ::isatty(2) == 1) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // The label may change as the work moves on (a table's name); a new label redraws the line.
  void update(uint64_t done, uint64_t all, const std::string& label = {}) {
    if (!shown_) return;
    const int percent = all == 0 ? 100 : int(done * 100 / all);
    if (percent == last_ && (label.empty() || label == label_)) return;
    if (!label.empty()) label_ = label;
    last_ = percent;
    const int filled = percent * 40 / 100;
    err_ << "\r" << label_ << " [" << std::string(size_t(filled), '#') << std::string(size_t(40 - filled), '.') << "] "
         << std::setw(3) << percent << "%\033[K" << std::flush;
  }
  ~ProgressBar() {
    if (shown_ && last_ >= 0) err_ << "\n";
  }

 private:
  std::ostream& err_;
  std::string label_;
  bool shown_;
  int last_ = -1;
};

}  // namespace oe::admin
