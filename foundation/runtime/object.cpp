#include "runtime/object.h"

#include <deque>

#include "runtime/failure.h"
#include "runtime/form.h"
#include "runtime/runtime.h"

namespace oe::runtime {

// Folds only A to Z, byte by byte: "Orders" matches "ORDERS", but an accented letter matches only
// the same bytes.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Object::Object(ObjectKind kind, std::string name, Rect rect)
    : kind_(kind), name_(std::move(name)), rect_(rect), design_(rect) {}

Object::~Object() = default;

namespace {
// Starts with the object itself, so a form yields itself; nullptr when the chain ends without a
// form. The cast relies on kind Form being given to FormObject only.
const FormObject* formOf(const Object* o) {
  while (o && o->kind() != ObjectKind::Form) o = o->parent();
  return static_cast<const FormObject*>(o);
}
}  // namespace

FormObject& Object::form() { return const_cast<FormObject&>(static_cast<const Object*>(this)->form()); }

const FormObject& Object::form() const {
  const FormObject* f = formOf(this);
  if (!f) fail(1, "The object \"" + name_ + "\" is not on a form.");
  return *f;
}

Runtime& Object::runtime() const { return form().runtime(); }

// Does nothing outside a form's tree, so a subtree can be filled before it is attached.
void Object::touched() const {
  if (const FormObject* f = formOf(this)) f->runtime().touch();
}

void Object::adopt(std::unique_ptr<Object> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  touched();
  layOutAgain();
}

void Object::layOutAgain() {
  if (const FormObject* f = formOf(this); f && f->windowWidth_ > 0) const_cast<FormObject*>(f)->layOut();
}

Object& Object::box(std::string name, Rect rect) { return add<Object>(ObjectKind::Box, std::move(name), rect); }

Object& Object::text(std::string name, Rect rect, std::string content) {
  Object& o = add<Object>(ObjectKind::Text, std::move(name), rect);
  o.text_ = std::move(content);
  return o;
}

Object& Object::field(std::string name, Rect rect, std::string label) {
  Object& o = add<Object>(ObjectKind::Field, std::move(name), rect);
  o.text_ = std::move(label);
  return o;
}

Object& Object::bitmap(std::string name, Rect rect, std::string file) {
  Object& o = add<Object>(ObjectKind::Bitmap, std::move(name), rect);
  o.file_ = std::move(file);
  return o;
}

Object& Object::ellipse(std::string name, Rect rect, Color color) {
  Object& o = add<Object>(ObjectKind::Ellipse, std::move(name), rect);
  o.color_ = color;
  return o;
}

// An empty path yields this object. Each step settles on one match and there is no going back: for
// "visbox.Orders" the nearest visbox is taken, and if it holds no Orders the result is nullptr,
// even when a farther visbox has one.
Object* Object::find(std::string_view path) {
  Object* at = this;
  while (at && !path.empty()) {
    const auto dot = path.find('.');
    const std::string_view step = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    // Nearest first: breadth-first over the descendants.
    Object* found = nullptr;
    std::deque<Object*> queue;
    // The search starts at the children, so an object never matches a step taken from itself.
    for (auto& c : at->children_) queue.push_back(c.get());
    while (!queue.empty() && !found) {
      Object* o = queue.front();
      queue.pop_front();
      if (sameName(o->name_, step)) found = o;
      for (auto& c : o->children_) queue.push_back(c.get());
    }
    at = found;
  }
  return at;
}

Object& Object::operator[](std::string_view path) {
  if (Object* o = find(path)) return *o;
  const FormObject* f = formOf(this);
  fail(1, "There is no object \"" + std::string(path) + "\"" +
              (f ? " on the form \"" + f->title() + "\"." : std::string(".")));
}

void Object::setRect(Rect r) {
  design_ = r;
  rect_ = r;
  touched();
  layOutAgain();
}

void Object::setGrowsWithWindow(bool on) {
  if (grows_ == on) return;
  grows_ = on;
  layOutAgain();
}

// A field at x 100 in a box at x 500 on a page at x 0 gives 600; width and height stay its own.
Rect Object::absoluteRect() const {
  Rect r = rect_;
  for (const Object* p = parent_; p; p = p->parent_) {
    r.x += p->rect_.x;
    r.y += p->rect_.y;
  }
  return r;
}

void Object::setVisible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  touched();
}

void Object::setReadOnly(bool on) {
  readOnly_ = on;
  touched();
}

std::string Object::typingRefusal() const {
  if (kind_ != ObjectKind::Field) return "Only fields take typing.";
  if (readOnly_) return "The form fills in " + clerkName() + "; it takes no typing.";
  return binding_ ? binding_->refusesTyping() : std::string();
}

// "Order No: " becomes "Order No"; a label of only blanks and colons falls back to the object's
// name.
std::string Object::clerkName() const {
  std::string n = text_;
  while (!n.empty() && (n.back() == ' ' || n.back() == ':')) n.pop_back();
  while (!n.empty() && n.front() == ' ') n.erase(n.begin());
  return n.empty() ? name_ : n;
}

void Object::setOutlined(bool on) {
  outlined_ = on;
  touched();
}

void Object::setColor(Color c) {
  color_ = c;
  touched();
}

void Object::setTextContent(std::string t) {
  text_ = std::move(t);
  touched();
}

void Object::setBitmapFile(std::string f) {
  file_ = std::move(f);
  touched();
}

Value Object::value() const { return binding_ ? binding_->read() : value_; }

void Object::setValue(const Value& v) {
  // While the field's changeValue is being dispatched, changing_ is set and the write commits
  // directly; without that test, a method writing its own field would raise changeValue again
  // without end.
  if (binding_ && !changing_ && formOf(this)) {
    runtime().assignValue(*this, v);
    return;
  }
  commitValue(v);
}

void Object::commitValue(const Value& v) {
  if (binding_)
    binding_->write(v);
  else
    value_ = v;
  // What a method writes is what the field shows: an uncommitted edit of it would otherwise be
  // committed over the written value when the clerk leaves the field.
  edit_.reset();
  touched();
}

void Object::bind(std::unique_ptr<FieldBinding> binding) {
  binding_ = std::move(binding);
  touched();
}

void Object::setDisplayFormat(std::string name) {
  format_ = std::move(name);
  touched();
}

std::string Object::displayText() const {
  if (edit_) return *edit_;
  if (const FormObject* f = formOf(this)) return runtime::displayText(value(), format_, f->runtime().regional());
  return runtime::displayText(value(), format_, RegionalSettings{});
}

void Object::moveTo() { runtime().moveFocus(*this); }

void Object::pushButton() {
  Event ev(EventKind::PushButton);
  runtime().dispatch(*this, ev, nullptr);
}

void Object::onPushButton(std::function<void()> fn) {
  set(EventKind::PushButton, [fn = std::move(fn)](Event&) { fn(); });
}

void Object::action(int id) {
  ActionEvent ev(id);
  Runtime& rt = runtime();
  rt.dispatch(*this, ev, [this, &rt, id] { rt.actionDefault(*this, id); });
}

void Object::postAction(int id) {
  Runtime& rt = runtime();
  // The form's id is stored beside the pointer because settle looks the form up by id first, and
  // so leaves the pointer alone once that form has closed.
  rt.posted_.push_back({form().id(), this, id});
}

bool Object::hasMouse() const { return runtime().pointerOver(*this); }

void Object::method(std::string name, Method fn) {
  for (auto& [n, m] : methods_)
    if (sameName(n, name)) {
      // The name keeps the spelling it was first given.
      m = std::move(fn);
      return;
    }
  methods_.emplace_back(std::move(name), std::move(fn));
}

bool Object::hasMethod(std::string_view name) const {
  for (auto& [n, m] : methods_)
    if (sameName(n, name)) return true;
  return false;
}

Value Object::call(std::string_view name, const std::vector<Value>& args) {
  Method found;
  // Takes a copy, so the method may replace itself or add others while it runs.
  for (auto& [n, m] : methods_)
    if (sameName(n, name)) found = m;
  if (!found) fail(1, "The object \"" + name_ + "\" has no method \"" + std::string(name) + "\".");
  Runtime& rt = runtime();
  Value result;
  // A custom method is no event: its failure reaches the caller, also at the outermost level.
  rt.asEvent(
      [&] {
        // Marks the form busy, so a close requested inside the method waits until it has returned;
        // a wait begun there also records this form as its caller.
        Runtime::Running running(rt, form());
        result = found(args);
      },
      /*showFailure=*/false);
  return result;
}

}  // namespace oe::runtime
