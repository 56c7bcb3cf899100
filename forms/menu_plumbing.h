#pragma once
// The menu plumbing that every form of the application carries, written once so that the four
// forms cannot drift apart.
//
// A form module keeps one MenuPlumbing among its form-wide variables (it must live as long as the
// form: the event methods it attaches refer to it) and calls attach() in its build. The plumbing
// then holds:
// - `l`, the form's handle to the menu library, opened by the form at the step of its own `open`
//   that its role names (openLibrary; or openLibraryOnOpen for a form whose open does nothing
//   else);
// - the form-level `menuAction`: outside the pre-filter pass, every identifier from UserMenu to
//   UserMenuMax (both included) goes to the library's handleMenu through `l`; every other
//   identifier (the Window items, the host's own commands) is left to the host's default, which
//   the method neither disables nor replaces;
// - per role, the switching of "Enter an &Order": the Customer browser's form-level setFocus
//   enables it in every pass (the form itself and each of its objects gaining the focus); the
//   Parts browser's and the Order form's form-level arrive disable it outside the pre-filter
//   pass; the desktop form never touches it after building the menu.
//
// attach() sets the form's menuAction and, for the two switching roles, its setFocus or arrive
// method; a form must not set those methods itself afterwards (one method per event: it would
// replace the plumbing's).

#include <string>
#include <string_view>

#include "runtime/form.h"

namespace oe::forms {

// The menu item that the forms switch, found by its exact text.
inline constexpr const char* kEnterAnOrder = "Enter an &Order";

// What a form does to "Enter an &Order".
enum class OrderItem {
  Untouched,         // desktop form
  EnableOnFocus,     // Customer browser: form-level setFocus, every pass
  DisableOnArrival,  // Parts browser, Order form: form-level arrive, outside the pre-filter pass
};

class MenuPlumbing {
 public:
  MenuPlumbing() = default;
  MenuPlumbing(const MenuPlumbing&) = delete;
  MenuPlumbing& operator=(const MenuPlumbing&) = delete;

  // Attaches the form-level menuAction and the role's switching of "Enter an &Order" to `form`.
  // REQUIRES: this plumbing outlives the form (it is a member of the form's module).
  void attach(runtime::FormObject& form, OrderItem role);

  // Opens the menu library `name` (found without regard to case) into `l`. Fails (code 1) when
  // there is no such library.
  void openLibrary(std::string_view name) { l_.open(name); }
  // Gives `form` a form-level open whose only step, outside the pre-filter pass, is
  // openLibrary(name); the form's default open follows as usual.
  void openLibraryOnOpen(runtime::FormObject& form, std::string name);

  // The form's library handle `l`.
  runtime::Library& l() { return l_; }
  const runtime::Library& l() const { return l_; }

 private:
  runtime::Library l_;
};

// The two switches of "Enter an &Order" (MenuNotGrayed + MenuEnabled, MenuDisabled + MenuGrayed)
// on the menu bar in force; nothing happens when no bar with that item is shown.
void enableOrderItem();
void disableOrderItem();

}  // namespace oe::forms
