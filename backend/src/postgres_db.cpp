#include <sodium.h>

#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "db.h"
#include "pg_handles.h"

namespace orvanel::backend {
namespace {

// Failures that pass once the server is reachable, answering and writable again: lost connections, time-outs
// and cancellations, an overloaded or shutting-down server, a read-only one.
bool unavailable_state(std::string_view state) {
  return state.starts_with("08") || state.starts_with("53") || state.starts_with("57") || state.starts_with("58") ||
         state == "25006" || state == "55P03";
}

constexpr std::string_view kUniqueViolation = "23505";
constexpr std::string_view kForeignKeyViolation = "23503";
// A deadlock or a serialization failure: the server rolled the transaction back, and it may simply run again.
bool rolled_back_state(std::string_view state) { return state == "40001" || state == "40P01"; }
// A statement the server cancelled after the statement timeout (57014) or a lock's (55P03): on a busy server
// most often a wait behind other transactions, which have ended by the next run.
bool cancelled_state(std::string_view state) { return state == "57014" || state == "55P03"; }
// Runs of a transaction the server rolled back, the first included, with a growing pause between them; a
// cancelled one runs once more only, since a server that is really stalled should be answered as such soon.
constexpr int kRuns = 5;
constexpr int kCancelledRuns = 2;
constexpr auto kRerunPause = std::chrono::milliseconds(5);

// A connection attempt gives up after the common wait unless the connection string says otherwise.
std::string with_connect_timeout(const std::string& conn, std::chrono::seconds wait) {
  if (conn.find("connect_timeout") != std::string::npos) return conn;
  std::string seconds = std::to_string(wait.count());
  bool url = conn.rfind("postgres://", 0) == 0 || conn.rfind("postgresql://", 0) == 0;
  if (!url) return conn + " connect_timeout=" + seconds;
  return conn + (conn.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=" + seconds;
}

// libpq's texts end in a line break and may run over several lines; a log line takes the first.
std::string first_line(const char* text) {
  std::string_view t = text ? text : "";
  t = t.substr(0, t.find('\n'));
  return std::string(t.empty() ? "no message" : t);
}

// One server connection, driven with libpq directly: each statement is one round trip and nothing else is
// read or written around it. Each distinct statement is parsed and planned once per connection.
class PgConnection {
 public:
  PgConnection(const std::string& conn, std::chrono::seconds wait)
      : conn_(PQconnectdb(with_connect_timeout(conn, wait).c_str())) {
    if (!conn_) throw DbError::unreachable("cannot connect to PostgreSQL: out of memory");
    if (PQstatus(conn_.get()) != CONNECTION_OK)
      throw DbError::unreachable("cannot connect to PostgreSQL: " + first_line(PQerrorMessage(conn_.get())));
    // Notices (such as "already exists, skipping") are for people at a terminal, not for the service's log.
    PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
    command("SET statement_timeout = " + std::to_string(std::chrono::milliseconds(wait).count()));
    // Every statement is prepared once per connection and is a keyed lookup whose best plan does not depend on
    // its values; planned afresh on each call, as PostgreSQL chose for the owner's listing, the planning cost
    // more than the lookups.
    command("SET plan_cache_mode = force_generic_plan");
  }

  bool broken() const { return PQstatus(conn_.get()) != CONNECTION_OK; }
  // Whether a transaction is open (or failed and not yet ended) on the server.
  bool in_transaction() const {
    PGTransactionStatusType s = PQtransactionStatus(conn_.get());
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
  }

  // A statement without parameters or rows: BEGIN, COMMIT, ROLLBACK, SET.
  PgResultPtr command(const std::string& sql) { return checked(PgResultPtr(PQexec(conn_.get(), sql.c_str()))); }

  PgResultPtr execute(std::string_view sql, const Params& params) {
    const std::string& name = prepared_name(sql);
    std::vector<std::string> numbers(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        numbers[i] = std::to_string(*n);
        values[i] = numbers[i].c_str();
      } else if (const auto* text = std::get_if<std::string>(&params[i])) {
        values[i] = text->c_str();  // the caller's text outlives the statement
      }  // else NULL
    }
    return checked(PgResultPtr(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(params.size()),
                                            values.data(), nullptr, nullptr, 0)));
  }

 private:
  const std::string& prepared_name(std::string_view sql) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return it->second;
    std::string name = "s" + std::to_string(prepared_.size());
    std::string text(sql);
    checked(PgResultPtr(PQprepare(conn_.get(), name.c_str(), text.c_str(), 0, nullptr)));
    return prepared_.emplace(std::move(text), std::move(name)).first->second;
  }

  // The result of a statement that succeeded; otherwise the failure as a DbError.
  PgResultPtr checked(PgResultPtr r) {
    ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    if (broken()) throw DbError::unreachable("PostgreSQL connection lost: " + first_line(PQerrorMessage(conn_.get())));
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    std::string_view sqlstate = state ? state : "";
    // The primary message only: the detail line may quote the row's values.
    const char* primary = r ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string msg = "PostgreSQL: " + (primary ? std::string(primary) : first_line(PQerrorMessage(conn_.get())));
    if (!sqlstate.empty()) msg += " (" + std::string(sqlstate) + ")";
    if (sqlstate == kUniqueViolation) throw DbError(msg, true);
    if (sqlstate == kForeignKeyViolation) throw DbError::gone(msg);
    if (rolled_back_state(sqlstate)) throw DbError::rolled_back(msg);
    if (cancelled_state(sqlstate)) throw DbError::cancelled_by_timeout(msg);
    if (unavailable_state(sqlstate)) throw DbError::unreachable(msg);
    throw DbError(msg);
  }

  PgConnectionPtr conn_;
  TextMap<std::string> prepared_;  // statement text -> name
};

class PgSql final : public Sql {
 public:
  explicit PgSql(PgConnection& conn) : conn_(conn) {}

  Rows query(std::string_view sql, const Params& params) override {
    PgResultPtr r = conn_.execute(sql, params);
    PGresult* res = r.get();
    std::string_view affected = PQcmdTuples(res);
    changes_ = 0;
    std::from_chars(affected.data(), affected.data() + affected.size(), changes_);
    int row_count = PQntuples(res), columns = PQnfields(res);
    Rows rows;
    rows.reserve(static_cast<size_t>(row_count));
    for (int i = 0; i < row_count; ++i) {
      size_t bytes = 0;
      for (int j = 0; j < columns; ++j) bytes += static_cast<size_t>(PQgetlength(res, i, j));
      Row& out = rows.emplace_back();
      out.reserve(static_cast<size_t>(columns), bytes);
      for (int j = 0; j < columns; ++j) {
        if (PQgetisnull(res, i, j)) out.add_null();
        else out.add(std::string_view(PQgetvalue(res, i, j), static_cast<size_t>(PQgetlength(res, i, j))));
      }
    }
    return rows;
  }
  int64_t changes() const override { return changes_; }

 private:
  PgConnection& conn_;
  int64_t changes_ = 0;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string conn, size_t pool_size, std::chrono::seconds wait)
      : conn_(std::move(conn)),
        wait_(wait),
        pool_([this] { return std::make_unique<PgConnection>(conn_, wait_); }, pool_size, wait) {
    pool_.take();  // connects now, so a bad connection string fails at start
  }

  // Reads run without BEGIN and COMMIT, which spares two round trips; each of their statements sees committed
  // data as of its start.
  void transact(Access access, const std::function<void(Sql&)>& work) override {
    for (int run = 1;; ++run) {
      try {
        return run_once(access, work);
      } catch (const DbError& e) {
        if (!e.retry || run >= (e.cancelled ? kCancelledRuns : kRuns)) throw;
      }
      std::this_thread::sleep_for(kRerunPause * (1 << run) + std::chrono::microseconds(randombytes_uniform(5000)));
    }
  }

  void lock_for_migration(Sql& sql) override {
    sql.query("SELECT pg_advisory_xact_lock(7142001)");  // held until the migration's transaction ends
  }
  void lock_rows(Sql& sql, std::string_view select, const Params& params) override {
    sql.query(std::string(select) + " FOR UPDATE", params);
  }
  std::string engine() const override { return "postgres"; }

 private:
  void run_once(Access access, const std::function<void(Sql&)>& work) {
    // A connection lost between requests (server restart, idle cut) is replaced once, when a write finds it
    // at its BEGIN, before anything of the transaction has run.
    for (int attempt = 0;; ++attempt) {
      auto lease = pool_.take();
      PgConnection& c = *lease;
      if (access == Access::write) {
        try {
          c.command("BEGIN");
        } catch (const DbError&) {
          if (!c.broken()) throw;
          lease.mark_broken();
          if (attempt > 0) throw;
          continue;
        }
      }
      try {
        PgSql sql(c);
        work(sql);
        if (access == Access::write) commit(c);
      } catch (...) {
        end_failed(c, lease);
        throw;
      }
      if (c.in_transaction()) lease.mark_broken();  // a read left a transaction open; never hand it on
      return;
    }
  }

  static void commit(PgConnection& c) {
    PgResultPtr r;
    try {
      r = c.command("COMMIT");
    } catch (const DbError& e) {
      if (c.broken()) throw DbError::unreachable(std::string("PostgreSQL commit in doubt: ") + e.what());
      throw;
    }
    // COMMIT of a transaction in which a statement failed rolls it back and says so only in its tag.
    if (std::string_view(PQcmdStatus(r.get())) == "ROLLBACK")
      throw DbError("PostgreSQL: the transaction was rolled back after a failed statement");
  }

  // After a failure: the transaction is rolled back, or the connection is not handed on.
  static void end_failed(PgConnection& c, Pool<PgConnection>::Lease& lease) {
    if (!c.broken() && c.in_transaction()) {
      try {
        c.command("ROLLBACK");
      } catch (const DbError&) {
      }
    }
    if (c.broken() || c.in_transaction()) lease.mark_broken();
  }

  std::string conn_;
  std::chrono::seconds wait_;
  Pool<PgConnection> pool_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& connection_string, size_t pool_size,
                                        std::chrono::seconds wait) {
  return std::make_unique<PostgresDatabase>(connection_string, pool_size, wait);
}

}  // namespace orvanel::backend
