/*
 * Plays one clerk's actions against the form runtime and reads the outcome back from the desk:
 * opening, clicking and typing go through rt_, and the box queries format what desk_ has recorded.
 */
#include "test_clerk.h"

#include <stdexcept>

#include "stand_in_forms.h"

namespace oe::testing {

// rt_ is built on *desk_, so desk_ must stay declared before it: members initialise in declaration
// order, whatever this list says.
TestClerk::TestClerk(engine::Store& store, const std::vector<Registration>& forms,
                     std::unique_ptr<runtime::ScriptedDesk> desk)
    : clerk_(store), desk_(desk ? std::move(desk) : std::make_unique<runtime::ScriptedDesk>()), rt_(*desk_) {
  clerk_.workAt(rt_);
  for (const Registration& r : forms) r(rt_);
}

TestClerk::~TestClerk() = default;

runtime::FormObject& TestClerk::open(std::string_view formName) {
  runtime::FormObject* f = rt_.openForm(formName);
  if (!f) throw std::logic_error(std::string(formName) + " did not open: " + lastBox());
  return *f;
}

// The testing:: qualifier is needed, since a plain click would find only the member overloads,
// which hide the namespace's functions.
void TestClerk::click(runtime::FormObject& form, std::string_view path) { testing::click(rt_, form, path); }

void TestClerk::click(runtime::FormObject& form, runtime::Object& object) { testing::click(rt_, form, object); }

void TestClerk::enter(runtime::Object& field, const std::string& text, runtime::Object& next) {
  rt_.focus(field);
  rt_.editText(field, text);
  // Moving the focus is what leaves the field; without it the edit would still be in progress.
  rt_.focus(next);
}

std::vector<std::string> TestClerk::boxes() const {
  std::vector<std::string> out;
  for (const auto& b : desk_->boxes()) out.push_back(b.title + "|" + b.text);
  return out;
}

std::vector<std::string> TestClerk::messages() const {
  std::vector<std::string> out;
  for (const auto& b : desk_->boxes())
    if (b.kind != runtime::ScriptedDesk::Box::Kind::Question) out.push_back(b.title + "|" + b.text);
  return out;
}

std::string TestClerk::lastBox() const {
  const auto& all = desk_->boxes();
  // Tests for empty first because back() on an empty container is undefined.
  return all.empty() ? std::string() : all.back().title + "|" + all.back().text;
}

}  // namespace oe::testing
