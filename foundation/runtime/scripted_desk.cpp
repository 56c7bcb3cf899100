/*
 * Plays the clerk from queues filled in advance: answers, lookup picks and waiting steps are each
 * taken from the front of their own queue. Boxes and status texts are appended to records instead
 * and read afterwards. A box is recorded before its question is matched, so a refused question
 * still appears among the boxes.
 */
#include "runtime/scripted_desk.h"

namespace oe::runtime {

void ScriptedDesk::answer(std::string title, std::string text, std::string answer) {
  answers_.push_back({std::move(title), std::move(text), std::move(answer)});
}

void ScriptedDesk::whileWaiting(std::function<void()> step) { steps_.push_back(std::move(step)); }

void ScriptedDesk::pick(std::optional<std::size_t> row) { picks_.push_back(row); }

std::string ScriptedDesk::msgQuestion(const std::string& title, const std::string& text) {
  boxes_.push_back({Box::Kind::Question, title, text});
  const auto standing = standing_.find(title);
  // The standing answer gives way only to a front entry with the same title; entries for other
  // titles stay queued.
  if (standing != standing_.end() && (answers_.empty() || answers_.front().title != title)) return standing->second;
  if (answers_.empty()) throw ScriptError("unexpected question \"" + title + "\": \"" + text + "\"");
  Answer next = answers_.front();
  // Removed before the comparison, so a mismatched question uses up its answer too.
  answers_.pop_front();
  if (next.title != title || next.text != text)
    throw ScriptError("question \"" + title + "\": \"" + text + "\" asked, but the script expected \"" + next.title +
                      "\": \"" + next.text + "\"");
  return next.answer;
}

void ScriptedDesk::msgStop(const std::string& title, const std::string& text) {
  boxes_.push_back({Box::Kind::Stop, title, text});
}

void ScriptedDesk::msgInfo(const std::string& title, const std::string& text) {
  boxes_.push_back({Box::Kind::Info, title, text});
}

void ScriptedDesk::message(const std::string& text) { status_.push_back(text); }

void ScriptedDesk::delayScreenUpdates(bool hold) {
  if (hold && !held_) ++holds_;
  held_ = hold;
}

std::optional<std::size_t> ScriptedDesk::lookupHelp(const LookupList& list) {
  if (picks_.empty()) throw ScriptError("unexpected lookup help \"" + list.title + "\"");
  const auto row = picks_.front();
  picks_.pop_front();
  if (row && *row >= list.rows.size())
    throw ScriptError("lookup help \"" + list.title + "\" has no row " + std::to_string(*row));
  return row;
}

void ScriptedDesk::runUntil(const std::function<bool()>& done) {
  while (!done()) {
    if (steps_.empty()) throw ScriptError("a form waits, and the script has no step left to run");
    // Taken off the queue before it runs, because a step may start a nested wait that takes the
    // next step from the same queue.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
  }
}

}  // namespace oe::runtime
