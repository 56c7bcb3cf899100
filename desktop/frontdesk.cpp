/*
 * Lays out the panel once in build, and leaves what touches the host window to two handlers that
 * run when the form opens and closes. The open handler sets title and speedbar, fills one pop-up
 * twice to make both drop-downs, opens the library through plumbing_ and then shows the menu. The
 * close handler puts title and speedbar back. The logo path is read in build, so setting it later
 * does not change a panel already built.
 */
#include "desktop/frontdesk.h"

#include <memory>

#include "button/button.h"
#include "forms/menu_plumbing.h"
#include "runtime/menu.h"

namespace oe::desktop {

using namespace oe::runtime;  // NOLINT: the module reads like the form it builds
using forms::kEnterAnOrder;
using forms::MenuPlumbing;
using forms::OrderItem;

const char* const kAboutText =
    "Order Entry\n"
    "Version 1.0\n"
    "Sample application\n"
    "Shared tables\n"
    "Made in-house";

namespace {

// A function-local static is initialised on first use, so the path can be set even during another
// file's static initialisation.
std::string& logoPath() {
  static std::string file = OE_LOGO_FILE;
  return file;
}

class Frontdesk : public FormModule {
 public:
  void build(FormObject& form) override {
    form.setTitle(kFrontdeskTitle);
    form.setSize(5844, 4344);
    Object& panel = form.page(1);
    panel.bitmap("logo", Rect{2130, 210, 3480, 3949}, logoFile()).setAccessibleName("Order Entry Logo");
    panel.text("text", Rect{210, 213, 1770, 2136}, kAboutText);
    auto& btnOK = panel.add<button::Button>("btnOK", Rect{624, 3336, 957, 594}, button::Face::Ok);

    // The panel goes away; the form stays open, and with it title, menu and library handle.
    btnOK.onPushButton([&form] { form.hide(); });

    form.onOpen([this, &form](Event& ev) {
      Application app;
      app.setTitle(kApplicationTitle);
      app.hideSpeedbar();
      // Title and speedbar are set before this test, so they run for pre-filter events too; menu
      // and library wait for the form's own event.
      if (ev.isPreFilter()) return;
      form.setDesktopForm(true);
      PopUpMenu p;
      p.addText("&Customer Browser", 0, UserMenu);
      p.addText("&Parts Browser", 0, UserMenu + 1);
      p.addText(kEnterAnOrder, MenuDisabled + MenuGrayed, UserMenu + 2);
      p.addSeparator();
      p.addText("E&xit", 0, UserMenu + 3);
      Menu m;
      m.addPopUp("&File", p);
      // Without emptying p, &Window would start with the five entries of &File.
      p.empty();
      p.addText("&Tile", 0, MenuWindowTile);
      p.addText("&Cascade", 0, MenuWindowCascade);
      p.addText("Close &All", 0, MenuWindowCloseAll);
      m.addPopUp("&Window", p);
      plumbing_.openLibrary("switchboard");
      m.show();
    });

    form.onClose([](Event& ev) {
      if (ev.isPreFilter()) return;
      Application app;
      app.setTitle(kHostTitle);
      app.showSpeedbar();
    });

    plumbing_.attach(form, OrderItem::Untouched);
  }

 private:
  MenuPlumbing plumbing_;  // `l`
};

}  // namespace

const std::string& logoFile() { return logoPath(); }
void setLogoFile(std::string file) { logoPath() = std::move(file); }

void registerFrontdesk(Runtime& rt) {
  rt.registerForm(kFrontdeskName, [] { return std::make_unique<Frontdesk>(); });
}

}  // namespace oe::desktop
