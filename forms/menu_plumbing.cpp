#include "forms/menu_plumbing.h"

#include "runtime/event.h"
#include "runtime/menu.h"

namespace oe::forms {

using runtime::Event;
using runtime::MenuEvent;
using runtime::UserMenu;
using runtime::UserMenuMax;

void MenuPlumbing::attach(runtime::FormObject& form, OrderItem role) {
  form.onMenuAction([this](MenuEvent& ev) {
    const int id = ev.id();
    if (ev.isPreFilter()) return;
    // Only the user range goes to the library; the default that follows carries out the host's
    // own identifiers and does nothing for the user range.
    if (id >= UserMenu && id <= UserMenuMax) l_.call("handleMenu", {id});
  });
  switch (role) {
    case OrderItem::Untouched: break;
    case OrderItem::EnableOnFocus: form.onSetFocus([](Event&) { enableOrderItem(); }); break;
    case OrderItem::DisableOnArrival:
      form.onArrive([](Event& ev) {
        if (!ev.isPreFilter()) disableOrderItem();
      });
      break;
  }
}

void MenuPlumbing::openLibraryOnOpen(runtime::FormObject& form, std::string name) {
  form.onOpen([this, name = std::move(name)](Event& ev) {
    if (!ev.isPreFilter()) openLibrary(name);
  });
}

void enableOrderItem() {
  runtime::setMenuChoiceAttribute(kEnterAnOrder, runtime::MenuNotGrayed + runtime::MenuEnabled);
}

void disableOrderItem() { runtime::setMenuChoiceAttribute(kEnterAnOrder, runtime::MenuDisabled + runtime::MenuGrayed); }

}  // namespace oe::forms
