#pragma once
// The application as one piece: the menu library and the four forms of Order Entry, registered with
// a clerk's runtime. Every executable and test that runs the whole application registers it here.

#include <string>
#include <vector>

namespace oe::runtime {
class Runtime;
}

namespace oe {

// Registers the library Switchboard and the forms Frontdesk, Patronview, Stockview and Orders with
// `rt`. Returns the form names in the order the application shows them, the desktop form first.
std::vector<std::string> registerOrderEntry(runtime::Runtime& rt);

}  // namespace oe
