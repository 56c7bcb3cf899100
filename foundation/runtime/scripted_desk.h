#pragma once
// A desk driven by a script, for tests and the headless clerk.
//
// Say in advance how each question is answered (and what it must ask), and which steps run while
// a form waits; afterwards read what the clerk would have seen: boxes, status texts, beeps, the
// pointer. Anything the script did not foresee (an unexpected question, a question with another
// title or text, a wait with no step left, a lookup with no answer) throws ScriptError, which the
// runtime never catches: the test fails with the text of what was asked.

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/desk.h"

namespace oe::runtime {

class ScriptError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ScriptedDesk : public Desk {
 public:
  struct Box {
    enum class Kind { Stop, Info, Question };
    Kind kind;
    std::string title;
    std::string text;
    bool operator==(const Box&) const = default;
  };

  // The next question must have this title and text; it is answered with `answer`.
  void answer(std::string title, std::string text, std::string answer);
  // A question with this title that no answer() foresaw is answered with `answer` (for clerks
  // whose questions depend on what other clerks do meanwhile).
  void answerAlways(std::string title, std::string answer) { standing_[std::move(title)] = std::move(answer); }
  // The next wait runs these steps, one after another, until the awaited form returns or closes.
  // Steps left over stay for the next wait.
  void whileWaiting(std::function<void()> step);
  // The next lookup help picks this row (nullopt: the clerk cancels).
  void pick(std::optional<std::size_t> row);

  // What was shown, oldest first.
  const std::vector<Box>& boxes() const { return boxes_; }
  const std::vector<std::string>& statusTexts() const { return status_; }
  std::string statusLine() const { return status_.empty() ? std::string() : status_.back(); }
  int beeps() const { return beeps_; }
  MouseShape mouseShape() const { return shape_; }
  const std::vector<Arrangement>& arrangements() const { return arrangements_; }
  // The print requests, oldest first; each is answered Printed.
  const std::vector<PrintJob>& printJobs() const { return prints_; }
  bool screenHeld() const { return held_; }
  int screenHolds() const { return holds_; }
  // Questions and steps not used up yet; a test ends with both empty.
  std::size_t pendingAnswers() const { return answers_.size(); }
  std::size_t pendingSteps() const { return steps_.size(); }
  void clearBoxes() { boxes_.clear(); }
  // Forgets the answers not used up (the questions of an operation that did not get to them).
  void forgetAnswers() { answers_.clear(); }

  std::string msgQuestion(const std::string& title, const std::string& text) override;
  void msgStop(const std::string& title, const std::string& text) override;
  void msgInfo(const std::string& title, const std::string& text) override;
  void message(const std::string& text) override;
  void beep() override { ++beeps_; }
  void setMouseShape(MouseShape shape) override { shape_ = shape; }
  void arrangeWindows(Arrangement how) override { arrangements_.push_back(how); }
  void delayScreenUpdates(bool hold) override;
  std::optional<std::size_t> lookupHelp(const LookupList& list) override;
  PrintOutcome print(const PrintJob& job) override {
    prints_.push_back(job);
    return PrintOutcome::Printed;
  }
  void runUntil(const std::function<bool()>& done) override;

 private:
  struct Answer {
    std::string title, text, answer;
  };
  std::deque<Answer> answers_;
  std::map<std::string, std::string> standing_;
  std::deque<std::function<void()>> steps_;
  std::deque<std::optional<std::size_t>> picks_;
  std::vector<Box> boxes_;
  std::vector<std::string> status_;
  std::vector<Arrangement> arrangements_;
  std::vector<PrintJob> prints_;
  int beeps_ = 0;
  int holds_ = 0;
  bool held_ = false;
  MouseShape shape_ = MouseShape::Arrow;
};

}  // namespace oe::runtime
