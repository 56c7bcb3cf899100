#pragma once
// The desktop form Frontdesk: the form the clerk opens first, shown as the about panel in the
// window "About Order Entry".
//
// Opening it gives the host window the application's title, hides the speedbar, marks the form as
// the desktop form, builds and shows the main menu that every later form keeps, and opens the menu
// library into the form's handle `l`. While it is open, shown or hidden, the title, the menu and
// the handle stay in force; its OK button only hides it. Closing it (the exit command, Close All,
// or the host) gives the host window back its own title and speedbar.
//
// The main menu, in order (identifiers as the menu library expects them):
//   &File    &Customer Browser  0                       UserMenu
//            &Parts Browser     0                       UserMenu+1
//            Enter an &Order    MenuDisabled+MenuGrayed UserMenu+2
//            (separator)
//            E&xit              0                       UserMenu+3
//   &Window  &Tile, &Cascade, Close &All with the host's own identifiers.

#include <string>

#include "runtime/runtime.h"

namespace oe::desktop {

inline constexpr const char* kFrontdeskName = "Frontdesk";
inline constexpr const char* kFrontdeskTitle = "About Order Entry";
inline constexpr const char* kApplicationTitle = "Sample Order Entry Application";
using runtime::kHostTitle;

// The text block of the about panel: "Order Entry" and four credit lines, one per line.
extern const char* const kAboutText;

// The logo's picture file: a 286 x 325 pixel, 16-colour BMP. By default the one in the source
// tree; a host that installs it elsewhere sets it before the form opens.
const std::string& logoFile();
void setLogoFile(std::string file);

// Registers the form module under kFrontdeskName.
void registerFrontdesk(runtime::Runtime& rt);

}  // namespace oe::desktop
