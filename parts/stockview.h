#pragma once
// The Parts browser: the form Stockview, in the window "Parts Browser".
//
// It lists the shared PARTS table in key order in the table frame `PARTS`, finds parts by a piece
// of their description (the search text `PartID`, Locate from the first part, Locate Next from the
// part after the current one), shows the current part's stock, prices and vendor on page 2, and
// hands the current part's number back to a form that waits on it.
//
// Contract with the other forms: the window title and the form name below. A form that wants a part
// attaches this form by its title (or opens it by name), brings it to the top and waits on it; the
// wait yields the current part's PartNo as text when the clerk presses OK (the browser then hides
// itself and stays open with its record, search text and page), or "" when the clerk presses
// Cancel (the browser stays as it is). With no form waiting, OK only hides the browser and Cancel
// changes nothing.
//
// The form only reads: it never enters edit mode and holds no record lock. Opening it needs a
// current clerk (data/clerk.h), in whose session its data model and its cursors work. It
// opens the menu library Switchboard when it opens, and greys "Enter an &Order" whenever it
// becomes the active form.

#include "runtime/runtime.h"

namespace oe::parts {

inline constexpr const char* kStockviewName = "Stockview";
inline constexpr const char* kStockviewTitle = "Parts Browser";

// Registers the form module under kStockviewName.
void registerStockview(runtime::Runtime& rt);

}  // namespace oe::parts
