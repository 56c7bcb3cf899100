// A module source that reaches into another module. The modules share what every form attaches
// through forms/ and link no other module, so no module's link interface has another's headers.
// OE_PROBE_DESKTOP is set when the probe is compiled for desktop itself.

#ifdef OE_PROBE_DESKTOP
#include "library/switchboard.h"
#else
#include "desktop/frontdesk.h"
#endif
