# Sourced by the backend's load programs: starts a backend on a free loopback port (`start_backend` with the
# engine's flags; `base`, `port` and `backend_pid` are set) and makes a user with eleven 20 KB sections
# (`prepare_user`: `token`, and wrk scripts in "$work"). Needs `backend_bin` and `work`.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }

start_backend() {  # engine flags...
  port=$(free_port)
  base="http://127.0.0.1:$port"
  "$backend_bin" --listen "$base" --access-log 0 --rate-login-email 100000000/60 \
    --rate-login-address 100000000/60 --rate-register-address 100000000/60 "$@" 2>"$work/backend.log" &
  backend_pid=$!
  for _ in $(seq 100); do curl -sf "$base/api/v1/health" >/dev/null && return 0; sleep 0.1; done
  cat "$work/backend.log"; return 1
}

stop_backend() { kill "$backend_pid"; wait "$backend_pid" 2>/dev/null || true; backend_pid=; }

json_field() { python3 -c "import json,sys; print(json.load(sys.stdin)['$1'])"; }

prepare_user() {
  local email=bench$RANDOM@example.com password="bench password 1"
  curl -sf -X POST "$base/api/v1/auth/register" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"$password\",\"publicKey\":\"$(head -c 32 /dev/urandom | base64)\",\"firstName\":\"B\",\"lastName\":\"M\"}" >/dev/null
  token=$(curl -sf -X POST "$base/api/v1/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$email\",\"password\":\"$password\"}" | json_field accessToken)
  login_body="{\"email\":\"$email\",\"password\":\"$password\"}"
  # Eleven sections of 20 KB, like a synced profile.
  payload=$(head -c 20000 /dev/urandom | base64 -w0)
  upload_body="{\"sectionName\":\"assets\",\"encryptedData\":\"$payload\",\"nonce\":\"AAAAAAAAAAAAAAAA\"}"
  local section
  for section in personal_information family_members insurance business advisors assets loans estate_planning \
              digital_accounts healthcare final_wishes; do
    curl -sf -X POST "$base/api/v1/sections/upload" -H "Authorization: Bearer $token" \
      -H 'Content-Type: application/json' -d "${upload_body/assets/$section}" >/dev/null
  done
  cat >"$work/get.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
LUA
  cat >"$work/upload.lua" <<LUA
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '$upload_body'
LUA
  cat >"$work/login.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '$login_body'
LUA
}

