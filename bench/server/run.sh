#!/bin/sh
# Requests/s and p99 latency of "/lumtra.json" holding a 200 KB body, HTTP/1.1 keep-alive,
# 64 connections for 10 s with wrk on loopback, beside nginx serving the same file.
# Usage: [ROUNDS=n] bench/server/run.sh [build folder]   (a Release build, -DLUMTRA_BENCH=ON)
set -eu

build=${1:-$(dirname "$0")/../../build-server-rel}
serve="$build/bench/server/bench_server_serve"
connections=64
duration=10s
threads=4
rounds=${ROUNDS:-3}

work=$(mktemp -d)
server_pid=
nginx_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# 200 KB of JSON-looking text.
mkdir "$work/root"
python3 -c '
import sys
line = "{\"key\":\"site\",\"name\":\"a site\",\"api\":\"http://192.0.2.1/api.php\"},\n"
body = (line * (204800 // len(line) + 1))[:204800]
sys.stdout.write(body)' > "$work/root/lumtra.json"
chmod 755 "$work" "$work/root"
chmod 644 "$work/root/lumtra.json"

# Ours: the bench program prints the port it bound.
"$serve" "$work/root/lumtra.json" > "$work/port" &
server_pid=$!
while [ ! -s "$work/port" ]; do sleep 0.1; done
server_port=$(cat "$work/port")

# nginx on a free loopback port with a configuration and prefix of its own.
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  types { application/json json; }
  server { listen 127.0.0.1:$nginx_port; root $work/root; }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
sleep 0.5

measure() {  # name port
  wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$2/lumtra.json" \
    > "$work/$1.wrk"
  requests=$(awk '/^Requests\/sec:/ { print $2 }' "$work/$1.wrk")
  p99=$(awk '$1 == "99%" { print $2 }' "$work/$1.wrk")
  errors=$(awk '/Non-2xx|Socket errors/' "$work/$1.wrk")
  printf '  %-7s %10s req/s   p99 %9s   %s\n' "$1" "$requests" "$p99" "$errors"
  echo "$requests" >> "$work/$1.all"
}

for name_port in "lumtra $server_port" "nginx $nginx_port"; do
  set -- $name_port
  curl -sf "http://127.0.0.1:$2/lumtra.json" | cmp -s - "$work/root/lumtra.json" || {
    echo "$1 does not serve the file" >&2
    exit 1
  }
done

# Alternating rounds, so a change in the machine's load falls on both servers alike.
echo "GET /lumtra.json (200 KB), HTTP/1.1 keep-alive, $connections connections, $duration per run, wrk -t$threads"
round=1
while [ "$round" -le "$rounds" ]; do
  echo "round $round"
  measure lumtra "$server_port"
  measure nginx "$nginx_port"
  round=$((round + 1))
done
paste "$work/lumtra.all" "$work/nginx.all" |
  awk '{ a += $1; b += $2 } END { printf "mean     lumtra %.0f req/s, nginx %.0f req/s, ratio %.2f\n", a / NR, b / NR, a / b }'
