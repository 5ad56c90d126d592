#pragma once
// Owning handles for libpq's connection and result, shared by the PostgreSQL engine and its tests.
#include <libpq-fe.h>

#include <memory>

namespace orvanel::backend {

struct PgConnectionClose {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgConnectionPtr = std::unique_ptr<PGconn, PgConnectionClose>;
using PgResultPtr = std::unique_ptr<PGresult, PgResultClear>;

}  // namespace orvanel::backend
