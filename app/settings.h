#pragma once
// Where the store is: the host settings every executable takes.
//
//   --data DIR        / ORDERENTRY_DATA    the data folder (default: $XDG_DATA_HOME/orderentry, or
//                                          ~/.local/share/orderentry)
//   --server CONNINFO / ORDERENTRY_SERVER  a libpq connection string; the shared tables then live on
//                                          that server and the data folder keeps the zip-code files.
// A command-line option wins over the environment. Passwords never go here: libpq's password file,
// service file or PGPASSWORD supply them.

#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::app {

// Takes the settings out of args (the options and their values are removed; the rest is left in
// order). Throws Error(BadValue) for an option without its value.
engine::StoreConfig takeStoreSettings(std::vector<std::string>& args);

}  // namespace oe::app
