#pragma once
// The service's data, in its parts over one database: accounts, what the service keeps about callers between
// requests, sections with all that hangs off them, and each account's history. Everything a second backend
// process must see lives here.
#include "account_store.h"
#include "activity_log.h"
#include "section_store.h"
#include "session_store.h"
#include "store_part.h"

namespace orvanel::backend {

class Store : StorePart {
 public:
  Store(Database& db, Clock clock)
      : StorePart(db, clock), accounts(db, clock), sessions(db, clock), sections(db, clock), activity(db, clock) {}

  int64_t now() const { return StorePart::now(); }
  // Writes to the database; throws DbError when it cannot be reached or written.
  void check_writable();

  AccountStore accounts;
  SessionStore sessions;
  SectionStore sections;
  ActivityLog activity;
};

}  // namespace orvanel::backend
