#pragma once
// The sub-commands of orderentry-admin. Each returns the exit code and writes its messages to the
// streams given; engine failures are thrown (engine::Error) and reported by main.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"

namespace oe::admin {

int init(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int check(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int lookupZip(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);

}  // namespace oe::admin
