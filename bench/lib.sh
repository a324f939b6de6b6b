# Shell functions of the benchmark scripts (POSIX sh; sourced): a free port, an nginx of our own on
# 127.0.0.1 and a folder in memory for the copies.

nginx_pid=

# Stops the servers whose process numbers are in $pids (a benchmark's nginx) and waits for them.
stop_all() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    pids=
}

# A port on 127.0.0.1 that was free a moment ago.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A new folder under /dev/shm when there is one, so that the disk does not set the pace, else
# PARENT/out; prints its path.
# usage: memory_folder NAME PARENT
memory_folder() {
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
        mktemp -d "/dev/shm/$1.XXXXXX"
    else
        mkdir -p "$2/out" && echo "$2/out"
    fi
}

# Starts nginx in the background, serving ROOT on 127.0.0.1:PORT, with its configuration, pid
# file, error log and temporary files in DIR; HTTP_LINES go into its http block as they are
# (access log, sendfile and the like). Sets nginx_pid and returns once nginx answers, or after
# about 5 s. nginx's worker may run as another user (when started by root): the caller makes
# ROOT readable for everyone.
# usage: start_nginx DIR ROOT PORT HTTP_LINES
start_nginx() {
    mkdir -p "$1"
    cat >"$1/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $1/nginx.pid;
error_log $1/error.log;
events { worker_connections 64; }
http {
$4
    client_body_temp_path $1/tmp;
    proxy_temp_path $1/tmp;
    fastcgi_temp_path $1/tmp;
    uwsgi_temp_path $1/tmp;
    scgi_temp_path $1/tmp;
    server {
        listen 127.0.0.1:$3;
        root $2;
    }
}
CONF
    nginx -p "$1" -c "$1/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null -I "http://127.0.0.1:$3/" && break
        sleep 0.05
    done
}

# Ends the nginx of start_nginx, if one runs.
stop_nginx() {
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    nginx_pid=
}

# A game folder of MIB MiB in DIR/game (bench/install/make_game_folder.py: three large files, 297
# small ones, the two client programs) and its release and file store in DIR/download, readable
# for nginx's worker.
# usage: stored_game_folder DIR MIB RUZ_TOOL
stored_game_folder() {
    mkdir -p "$1/game" "$1/download"
    "$(dirname "$0")/../install/make_game_folder.py" "$1/game" "$2"
    "$3" release "$1/download" "$1/game" 1.0 --client client.exe --client1024 client1024.exe \
        >/dev/null
    "$3" store "$1/game" "$1/download" >/dev/null
    chmod -R a+rX "$1"
}
