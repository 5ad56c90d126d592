#include <pqxx/pqxx>

#include <unordered_map>

#include "db.h"

namespace orvanel::backend {
namespace {

// Runs statements in a transaction object: a `pqxx::work`, or for reads a `pqxx::nontransaction`, which
// spares the BEGIN and COMMIT round trips.
// Failures that pass once the server is reachable, answering and writable again: lost connections, time-outs
// and cancellations, an overloaded or shutting-down server, a read-only one.
bool unavailable_state(const std::string& state) {
  return state.rfind("08", 0) == 0 || state.rfind("53", 0) == 0 || state.rfind("57", 0) == 0 ||
         state.rfind("58", 0) == 0 || state == "25006" || state == "55P03" || state == "40001" || state == "40P01";
}

DbError pg_error(const pqxx::sql_error& e) {
  std::string msg = std::string("PostgreSQL: ") + e.what();
  return unavailable_state(e.sqlstate()) ? DbError::unreachable(msg) : DbError(msg);
}

// A connection attempt gives up after the common wait unless the connection string says otherwise.
std::string with_connect_timeout(const std::string& conn) {
  if (conn.find("connect_timeout") != std::string::npos) return conn;
  std::string seconds = std::to_string(kDatabaseWait.count());
  bool url = conn.rfind("postgres://", 0) == 0 || conn.rfind("postgresql://", 0) == 0;
  if (!url) return conn + " connect_timeout=" + seconds;
  return conn + (conn.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=" + seconds;
}

// A connection with the statements it has prepared: each distinct statement is parsed and planned once per
// connection, not on every call.
struct PgConnection {
  explicit PgConnection(const std::string& conn) : connection(open(conn)) {
    pqxx::nontransaction tx(connection);
    tx.exec("SET statement_timeout = " + std::to_string(std::chrono::milliseconds(kDatabaseWait).count()));
  }
  static pqxx::connection open(const std::string& conn) {
    try {
      return pqxx::connection(with_connect_timeout(conn));
    } catch (const pqxx::broken_connection& e) {
      throw DbError::unreachable(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
  }
  pqxx::connection connection;
  TextMap<std::string> prepared;  // statement text -> name
};

class PgSql final : public Sql {
 public:
  PgSql(pqxx::transaction_base& work, PgConnection& conn) : work_(work), conn_(conn) {}

  Rows query(std::string_view sql, const Params& params) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              values[i] = nullptr;
            } else {
              if constexpr (std::is_same_v<T, int64_t>) {
                texts[i] = std::to_string(v);
                values[i] = texts[i].c_str();
              } else {
                values[i] = v.c_str();  // the caller's text outlives the statement
              }
            }
          },
          params[i]);
    }
    pqxx::result r;
    try {
      auto it = conn_.prepared.find(sql);
      if (it == conn_.prepared.end()) {
        std::string name = "s" + std::to_string(conn_.prepared.size());
        std::string text(sql);
        conn_.connection.prepare(name, text);
        it = conn_.prepared.emplace(std::move(text), std::move(name)).first;
      }
      r = work_.exec_prepared(it->second, pqxx::prepare::make_dynamic_params(values));
    } catch (const pqxx::unique_violation& e) {
      throw DbError(std::string("PostgreSQL: ") + e.what(), true);
    } catch (const pqxx::broken_connection&) {
      throw;
    } catch (const pqxx::sql_error& e) {
      throw pg_error(e);
    }
    changes_ = static_cast<int64_t>(r.affected_rows());
    Rows rows;
    rows.reserve(r.size());
    for (const auto& row : r) {
      size_t bytes = 0;
      for (const auto& field : row) bytes += field.size();
      Row& out = rows.emplace_back();
      out.reserve(row.size(), bytes);
      for (const auto& field : row) {
        if (field.is_null()) out.add_null();
        else out.add(std::string_view(field.c_str(), field.size()));
      }
    }
    return rows;
  }
  int64_t changes() const override { return changes_; }

 private:
  pqxx::transaction_base& work_;
  PgConnection& conn_;
  int64_t changes_ = 0;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string conn, size_t pool_size)
      : conn_(std::move(conn)), pool_([this] { return std::make_unique<PgConnection>(conn_); }, pool_size) {
    pool_.take();  // connects now, so a bad connection string fails at start
  }

  void transact(Access access, const std::function<void(Sql&)>& work) override {
    // A connection lost between requests (server restart, idle cut) is replaced once.
    for (int attempt = 0;; ++attempt) {
      auto lease = pool_.take();
      bool started = false;
      try {
        if (access == Access::read) {
          pqxx::nontransaction tx(lease->connection);
          started = true;
          PgSql sql(tx, *lease);
          work(sql);
          return;
        }
        pqxx::work tx(lease->connection);
        started = true;
        PgSql sql(tx, *lease);
        work(sql);
        tx.commit();
        return;
      } catch (const pqxx::broken_connection& e) {
        lease.mark_broken();
        if (started || attempt > 0) throw DbError::unreachable(std::string("PostgreSQL connection lost: ") + e.what());
      } catch (const pqxx::in_doubt_error& e) {
        lease.mark_broken();
        throw DbError::unreachable(std::string("PostgreSQL commit in doubt: ") + e.what());
      } catch (const pqxx::sql_error& e) {
        throw pg_error(e);
      }
    }
  }

  void lock_for_migration(Sql& sql) override {
    sql.query("SELECT pg_advisory_xact_lock(7142001)");  // held until the migration's transaction ends
  }
  std::string engine() const override { return "postgres"; }

 private:
  std::string conn_;
  Pool<PgConnection> pool_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& connection_string, size_t pool_size) {
  return std::make_unique<PostgresDatabase>(connection_string, pool_size);
}

}  // namespace orvanel::backend
