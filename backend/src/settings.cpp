/*
 * Builds Settings first from ORVANEL_BACKEND_* environment variables and then from command-line
 * flags, both driven by one table of options. Each option pairs a flag name and help text with a
 * setter that parses one value and stores it. Setter factories bind a pointer to member, so one
 * lambda shape serves many fields, including those nested in the two provider blocks. After both
 * passes, parse_settings derives the public and callback addresses. settings_usage prints the same
 * table.
 */
#include "settings.h"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "common/atomic_file.h"

namespace orvanel::backend {
namespace {

using Setter = std::function<Result<void>(Settings&, const std::string&)>;

// On the command line any option may be given again, each time through set. repeatable only makes
// an environment value a comma list applied item by item.
struct Option {
  const char* flag;  // without the leading "--"
  const char* help;
  Setter set;
  bool repeatable = false;
};

// Accepts only a whole decimal string for a non-negative int64_t. "12" gives 12, while "12s", "",
// "-1", " 12", "+12" and out-of-range text fail.
Result<int64_t> number(const std::string& v) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) return fail("not a number: " + v);
  return n;
}

// Parses with number, then casts to the member's own type.
template <typename T>
Setter number_into(T Settings::*member) {
  return [member](Settings& s, const std::string& v) -> Result<void> {
    auto n = number(v);
    if (!n) return std::unexpected(n.error());
    s.*member = static_cast<T>(*n);
    return {};
  };
}

// A wait of at least a second.
Setter seconds_into(std::chrono::seconds Settings::*member) {
  // Zero is refused along with text that is not a number; "30" stores 30 seconds.
  return [member](Settings& s, const std::string& v) -> Result<void> {
    auto n = number(v);
    if (!n || *n < 1) return fail("a wait is at least 1 second: " + v);
    s.*member = std::chrono::seconds(*n);
    return {};
  };
}

// The text is stored as given, with no check; an empty value stays empty.
Setter text_into(std::string Settings::*member) {
  return [member](Settings& s, const std::string& v) -> Result<void> {
    s.*member = v;
    return {};
  };
}

// Two member pointers reach a field inside one of the nested provider blocks, such as
// google.issuer.
Setter provider_text(ProviderSettings Settings::*provider, std::string ProviderSettings::*member) {
  return [=](Settings& s, const std::string& v) -> Result<void> {
    (s.*provider).*member = v;
    return {};
  };
}

// A secret named by its file: the file's content, without a trailing newline.
Setter provider_secret_file(ProviderSettings Settings::*provider, std::string ProviderSettings::*member) {
  // Only trailing newlines and carriage returns are dropped, so a file holding "abc\r\n" gives
  // "abc" and other whitespace stays. An unreadable file fails with its path in the message.
  return [=](Settings& s, const std::string& path) -> Result<void> {
    auto text = read_file(path);
    if (!text) return fail("cannot read " + path + ": ", text.error());
    std::string value = *text;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    (s.*provider).*member = value;
    return {};
  };
}

// "10/60" gives 10 hits per 60 seconds. The text is split at the first slash, so "10/60/5" fails
// because "60/5" is not a number. Zero seconds is refused, zero hits accepted.
Setter rate(RateLimit Settings::*member) {
  return [member](Settings& s, const std::string& v) -> Result<void> {
    size_t slash = v.find('/');
    if (slash == std::string::npos) return fail("a rate limit is HITS/SECONDS: " + v);
    auto hits = number(v.substr(0, slash));
    auto secs = number(v.substr(slash + 1));
    if (!hits || !secs || *secs == 0) return fail("a rate limit is HITS/SECONDS: " + v);
    s.*member = RateLimit{*hits, *secs};
    return {};
  };
}

// Built once, on first use, as a function-local static. Its order is the order of the usage text
// and of the environment pass.
const std::vector<Option>& options() {
  static const std::vector<Option> all = {
      {"listen", "address to serve: http://HOST:PORT, or https://HOST:PORT with --tls-cert/--tls-key",
       text_into(&Settings::listen)},
      {"sqlite", "SQLite database file (the embedded default)", text_into(&Settings::sqlite_path)},
      {"postgres", "PostgreSQL connection string (keep its password in PGPASSWORD or a pgpass file)",
       text_into(&Settings::postgres)},
      {"db-pool", "database connections per process", number_into(&Settings::db_pool)},
      {"database-wait-seconds", "how long a statement, a lock or a free database connection is waited for",
       seconds_into(&Settings::database_wait)},
      {"cors-origin", "an origin allowed to call from a browser (repeatable; default orvanel-app://localhost)",
       [](Settings& s, const std::string& v) -> Result<void> {
         s.cors_origins.push_back(v);
         return {};
       },
       true},
      {"tls-cert", "TLS certificate chain file (PEM)", text_into(&Settings::tls_cert_file)},
      {"tls-key", "TLS private key file (PEM)", text_into(&Settings::tls_key_file)},
      {"public-url", "the service's address as browsers reach it, for sign-in redirects",
       text_into(&Settings::public_url)},
      {"callback-dir", "folder of the built sign-in callback page, served at /auth/callback",
       text_into(&Settings::callback_dir)},
      {"callback-url", "public address of the callback page (default <public-url>/auth/callback)",
       text_into(&Settings::callback_url)},
      {"trusted-proxy", "address of a proxy whose X-Forwarded-For is believed (repeatable)",
       [](Settings& s, const std::string& v) -> Result<void> {
         s.trusted_proxies.push_back(v);
         return {};
       },
       true},
      {"threads", "worker threads running requests (and the database calls they wait on)",
       number_into(&Settings::threads)},
      {"max-connections-per-address", "open connections one peer address may hold (a --trusted-proxy has no cap)",
       number_into(&Settings::max_connections_per_address)},
      {"keep-alive-seconds", "idle keep-alive connections are closed after this",
       number_into(&Settings::keep_alive_seconds)},
      {"head-timeout-seconds", "a request head must arrive whole within this (from the accept or the last answer)",
       seconds_into(&Settings::head_deadline)},
      {"max-body-bytes", "largest request body", number_into(&Settings::max_body_bytes)},
      {"max-body-bytes-total", "request body bytes held across all connections at once",
       number_into(&Settings::max_body_bytes_total)},
      {"max-connections", "open connections (0: what the open-file limit leaves)",
       number_into(&Settings::max_connections)},
      {"reserve-connections", "of the open connections, those kept for /api/v1/health and signed-in requests",
       number_into(&Settings::reserve_connections)},
      {"max-account-bytes", "section content one account may store", number_into(&Settings::max_account_bytes)},
      {"hash-ops", "Argon2id iterations", [](Settings& s, const std::string& v) -> Result<void> {
         auto n = number(v);
         if (!n || *n < 1) return fail("hash-ops must be at least 1");
         s.hashing.ops = static_cast<unsigned long long>(*n);
         return {};
       }},
      {"hash-memory-kib", "Argon2id memory in KiB", [](Settings& s, const std::string& v) -> Result<void> {
         auto n = number(v);
         if (!n || *n < 8) return fail("hash-memory-kib must be at least 8");
         // The value arrives in KiB and is stored in bytes: 65536 becomes 67108864.
         s.hashing.memory = static_cast<size_t>(*n) * 1024;
         return {};
       }},
      {"hash-concurrency", "password hashes running at once", [](Settings& s, const std::string& v) -> Result<void> {
         auto n = number(v);
         if (!n || *n < 1) return fail("hash-concurrency must be at least 1");
         s.hashing.concurrency = static_cast<unsigned>(*n);
         return {};
       }},
      {"hash-queue", "password hashes that may wait for a hashing thread (beyond them: 503)",
       [](Settings& s, const std::string& v) -> Result<void> {
         auto n = number(v);
         // Zero is accepted here, unlike the other hashing options.
         if (!n) return std::unexpected(n.error());
         s.hashing.queue = static_cast<size_t>(*n);
         return {};
       }},
      {"rate-login-email",
       "failed logins per e-mail address from one client address (and registrations per e-mail address and "
       "client address), HITS/SECONDS",
       rate(&Settings::login_per_email)},
      {"rate-guesses-account",
       "failed logins against one account from any address after which each wrong answer is held back "
       "(growing to 30 s), HITS/SECONDS",
       rate(&Settings::guesses_per_account)},
      {"rate-login-address", "login attempts per client address, HITS/SECONDS", rate(&Settings::login_per_address)},
      {"rate-register-address", "registrations per client address, HITS/SECONDS",
       rate(&Settings::register_per_address)},
      {"rate-public-key-address", "public-key look-ups per client address, HITS/SECONDS",
       rate(&Settings::public_key_per_address)},
      {"rate-search-user", "user searches per signed-in user, HITS/SECONDS", rate(&Settings::search_per_user)},
      {"access-log", "1 to log each request (method, path, status, time), 0 not to",
       [](Settings& s, const std::string& v) -> Result<void> {
         // Any value other than exactly "0" turns the log on, "" and "false" included.
         s.access_log = v != "0";
         return {};
       }},
      {"google-issuer", "Google's OpenID issuer", provider_text(&Settings::google, &ProviderSettings::issuer)},
      {"google-client-id", "Google OAuth client id", provider_text(&Settings::google, &ProviderSettings::client_id)},
      {"google-client-secret-file", "file holding the Google client secret (or ORVANEL_BACKEND_GOOGLE_CLIENT_SECRET)",
       provider_secret_file(&Settings::google, &ProviderSettings::client_secret)},
      {"apple-issuer", "Apple's OpenID issuer", provider_text(&Settings::apple, &ProviderSettings::issuer)},
      {"apple-client-id", "Apple services id", provider_text(&Settings::apple, &ProviderSettings::client_id)},
      {"apple-team-id", "Apple team id", provider_text(&Settings::apple, &ProviderSettings::team_id)},
      {"apple-key-id", "Apple sign-in key id", provider_text(&Settings::apple, &ProviderSettings::key_id)},
      {"apple-private-key-file", "PEM file of the Apple sign-in key (or ORVANEL_BACKEND_APPLE_PRIVATE_KEY)",
       provider_secret_file(&Settings::apple, &ProviderSettings::private_key_pem)},
  };
  return all;
}

// "cors-origin" becomes ORVANEL_BACKEND_CORS_ORIGIN: dashes become underscores and letters become
// upper case.
std::string env_name(std::string_view flag) {
  std::string name = "ORVANEL_BACKEND_";
  for (char c : flag) name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Empty items are skipped, so "a,,b," gives a and b. Whitespace around an item is kept.
std::vector<std::string> split_commas(const std::string& v) {
  std::vector<std::string> out;
  std::stringstream in(v);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

// Answers the first error met, with the variable or flag named in front of it.
Result<Settings> parse_settings(int argc, const char* const* argv) {
  Settings s;
  // A quarter of the cores this process may run on may hash passwords; the rest stay free for everything else.
  cpu_set_t cpus;
  // The affinity mask counts the cores this process may use, with hardware_concurrency when the
  // call fails. The max keeps at least 1, even for a count of 0: 6 usable cores give 1 hashing
  // thread, 8 give 2.
  unsigned usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus))
                                                                  : std::thread::hardware_concurrency();
  s.hashing.concurrency = std::max(1u, usable / 4);
  // Environment first, then flags over it.
  for (const Option& o : options()) {
    const char* value = std::getenv(env_name(o.flag).c_str());
    if (!value) continue;
    if (o.repeatable) {
      // An environment list replaces the origins Settings starts with instead of adding to them.
      if (std::string_view(o.flag) == "cors-origin") s.cors_origins.clear();
      for (const auto& item : split_commas(value))
        if (auto r = o.set(s, item); !r) return fail(env_name(o.flag) + ": ", r.error());
    } else if (auto r = o.set(s, value); !r) {
      return fail(env_name(o.flag) + ": ", r.error());
    }
  }
  // Read after the table's pass, so these variables override a secret file named through the
  // environment. A file flag, read later, overrides them in turn.
  if (const char* v = std::getenv("ORVANEL_BACKEND_GOOGLE_CLIENT_SECRET")) s.google.client_secret = v;
  if (const char* v = std::getenv("ORVANEL_BACKEND_APPLE_PRIVATE_KEY")) s.apple.private_key_pem = v;

  bool cors_from_flags = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every argument must be a flag. "--threads=8" and "--threads 8" are equivalent, and a value
    // after "=" may itself contain "=".
    if (arg.rfind("--", 0) != 0) return fail("unexpected argument: " + arg);
    std::string name = arg.substr(2), value;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else {
      // A flag last on the line with no "=" has no value and fails.
      if (i + 1 >= argc) return fail("--" + name + " needs a value");
      value = argv[++i];
    }
    const Option* found = nullptr;
    // A linear search over the small table; a name not in it fails below.
    for (const Option& o : options())
      if (name == o.flag) found = &o;
    if (!found) return fail("unknown option --" + name);
    // The first --cors-origin flag drops the origins from the default or the environment, and
    // later ones add to the list. So "--cors-origin a --cors-origin b" gives exactly a and b.
    if (name == "cors-origin" && !cors_from_flags) {
      s.cors_origins.clear();
      cors_from_flags = true;
    }
    if (auto r = found->set(s, value); !r) return fail("--" + name + ": ", r.error());
  }
  if (s.public_url.empty()) s.public_url = s.listen;
  while (!s.public_url.empty() && s.public_url.back() == '/') s.public_url.pop_back();
  // A callback-url given explicitly is kept as written.
  if (s.callback_url.empty()) s.callback_url = s.public_url + "/auth/callback";
  return s;
}

// Lists every option with its help text, in table order.
std::string settings_usage() {
  std::string out = "orvanel-backend [--option value]...\nEach option may also come from ORVANEL_BACKEND_<OPTION>.\n";
  for (const Option& o : options()) out += "  --" + std::string(o.flag) + "\n      " + o.help + "\n";
  return out;
}

}  // namespace orvanel::backend
