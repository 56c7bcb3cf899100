// A module source that talks to the server through libpq itself. Must not compile against any
// module's link interface: the database libraries are the engine's own.

#include <libpq-fe.h>

void purge(PGconn* c) { PQclear(PQexec(c, "DELETE FROM PARTS")); }
