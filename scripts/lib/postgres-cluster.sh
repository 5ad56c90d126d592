# Sourced by scripts that need a throw-away PostgreSQL: `postgres_cluster_start` creates a cluster in a
# private folder, runs it as the `postgres` user (the server refuses root) on a free loopback port with a
# random password, and sets POSTGRES_CLUSTER_URL; `postgres_cluster_stop` stops it and removes the folder.

postgres_cluster_start() {
  local bin owner password port attempt
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found"; return 1; }
  if [ "$(id -u)" -eq 0 ]; then
    POSTGRES_CLUSTER_AS=(runuser -u postgres --)
    owner=postgres
  else
    POSTGRES_CLUSTER_AS=()
    owner=$(id -un)
  fi
  POSTGRES_CLUSTER_BIN=$bin
  POSTGRES_CLUSTER_DIR=$(mktemp -d /tmp/orvanel-pg.XXXXXX)
  chmod 700 "$POSTGRES_CLUSTER_DIR"
  chown "$owner" "$POSTGRES_CLUSTER_DIR"

  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$password" > "$POSTGRES_CLUSTER_DIR/pwfile"
  chown "$owner" "$POSTGRES_CLUSTER_DIR/pwfile"
  chmod 600 "$POSTGRES_CLUSTER_DIR/pwfile"
  if ! "${POSTGRES_CLUSTER_AS[@]}" "$bin/initdb" -D "$POSTGRES_CLUSTER_DIR/data" -U postgres \
       --pwfile="$POSTGRES_CLUSTER_DIR/pwfile" -A scram-sha-256 -E UTF8 --locale=C.UTF-8 \
       >"$POSTGRES_CLUSTER_DIR/initdb.log" 2>&1; then
    cat "$POSTGRES_CLUSTER_DIR/initdb.log"; echo "initdb failed"; return 1
  fi
  rm -f "$POSTGRES_CLUSTER_DIR/pwfile"

  # A free port from the kernel, handed to the server; tried again if someone takes it meanwhile.
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    if "${POSTGRES_CLUSTER_AS[@]}" "$bin/pg_ctl" -D "$POSTGRES_CLUSTER_DIR/data" -l "$POSTGRES_CLUSTER_DIR/server.log" \
         -w -t 60 -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$POSTGRES_CLUSTER_DIR \
         -c max_connections=400 ${POSTGRES_CLUSTER_OPTIONS:-}" start >/dev/null 2>&1; then
      POSTGRES_CLUSTER_URL="host=127.0.0.1 port=$port user=postgres password=$password dbname=postgres"
      return 0
    fi
  done
  cat "$POSTGRES_CLUSTER_DIR/server.log"; echo "the PostgreSQL server did not start"; return 1
}

postgres_cluster_stop() {
  [ -n "${POSTGRES_CLUSTER_DIR:-}" ] || return 0
  "${POSTGRES_CLUSTER_AS[@]}" "$POSTGRES_CLUSTER_BIN/pg_ctl" -D "$POSTGRES_CLUSTER_DIR/data" -m immediate stop \
    >/dev/null 2>&1 || true
  rm -rf "$POSTGRES_CLUSTER_DIR"
  POSTGRES_CLUSTER_DIR=
}
