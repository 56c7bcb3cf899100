// A clerk process for the multi-process tests.
//
//   oe_clerk_probe [--data DIR] [--server CONNINFO] allocate N [COUNTER]
//       allocates N numbers from COUNTER (OrdNO, the default, with the order form's attempts; CustNo
//       with the customer form's); prints one line per allocation: "n NUMBER" when handed out,
//       "failed" when the counter stayed locked
//   oe_clerk_probe [--data DIR] [--server CONNINFO] hold TABLE
//       locks the first record of TABLE, prints "locked", and waits to be killed
// Exit 0 when it ran, 1 with the error on stderr when the store failed.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/error.h"
#include "app/settings.h"
#include "engine/store.h"
#include "engine/tcursor.h"
#include "schema/counter.h"
#include "schema/tables.h"

int main(int argc, char** argv) {
  using namespace oe;
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    const engine::StoreConfig config = app::takeStoreSettings(args);
    engine::Store store(config, schema::catalog());
    engine::Session clerk(store);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "allocate") {
      const int n = std::stoi(args[1]);
      const std::string counter = args.size() == 3 ? args[2] : "OrdNO";
      const schema::CounterPolicy& policy =
          counter == "CustNo" ? schema::kCustomerNumberPolicy : schema::kOrderNumberPolicy;
      std::string out;
      for (int i = 0; i < n; ++i) {
        const schema::Allocation a = schema::allocateNumber(clerk, counter, policy);
        out += a.ok() ? "n " + std::to_string(a.number) + "\n" : "failed\n";
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    if (args.size() == 2 && args[0] == "hold") {
      engine::TCursor c(clerk, args[1]);
      c.edit();
      if (!c.lockRecord()) {
        std::cerr << "oe_clerk_probe: the first record of " << args[1] << " is locked by another clerk\n";
        return 1;
      }
      std::printf("locked\n");
      std::fflush(stdout);
      for (;;) ::pause();
    }
    std::cerr << "usage: oe_clerk_probe [--data DIR] [--server CONNINFO] allocate N [COUNTER] | hold TABLE\n";
    return 2;
  } catch (const engine::Error& e) {
    std::cerr << "oe_clerk_probe: " << e.what() << "\n";
    return 1;
  }
}
