// The main of every test program. Log lines are held back per case and printed only when the
// case fails, so a failing entry's output is the failure and what led to it, not the log of
// every case that passed. TARNO_TEST_LOG=1 prints every line as it is logged.

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Keeps the last lines logged (threads of an earlier case may still log into the next one).
class HeldLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
    dropped_ = 0;
  }
  void print_to(std::FILE* out) {
    const std::lock_guard lock(mutex_);
    if (lines_.empty()) return;
    std::fprintf(out, "---- log of the failed case%s ----\n",
                 dropped_ ? " (its last lines)" : "");
    for (const auto& line : lines_) std::fputs(line.c_str(), out);
    std::fputs("---- end of the log ----\n", out);
    std::fflush(out);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    if (lines_.size() == kKept) {
      lines_.pop_front();
      ++dropped_;
    }
    lines_.emplace_back(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  static constexpr std::size_t kKept = 2000;
  std::deque<std::string> lines_;
  std::size_t dropped_ = 0;
};

class PrintLogOfFailedCase final : public ::testing::EmptyTestEventListener {
 public:
  explicit PrintLogOfFailedCase(std::shared_ptr<HeldLines> held) : held_(std::move(held)) {}
  void OnTestStart(const ::testing::TestInfo&) override { held_->clear(); }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (info.result() != nullptr && info.result()->Failed()) held_->print_to(stdout);
  }

 private:
  std::shared_ptr<HeldLines> held_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* verbose = std::getenv("TARNO_TEST_LOG");
  if (verbose == nullptr || *verbose == '\0') {
    auto held = std::make_shared<HeldLines>();
    // Loggers named later copy the default logger's sinks, so they are held back too.
    spdlog::default_logger()->sinks() = {held};
    ::testing::UnitTest::GetInstance()->listeners().Append(new PrintLogOfFailedCase(held));
  }
  return RUN_ALL_TESTS();
}
