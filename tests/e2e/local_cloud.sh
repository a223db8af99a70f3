# shellcheck shell=bash
# Sourced by scripts/demo and tests/e2e/run: what a build needs to talk to the
# local cloud. The cloud's address (https://127.0.0.1:<port>) and the CA it is
# trusted by are settings of the build, so both are settled before the build
# is configured.
#
# The CA and the server certificate it signed for 127.0.0.1 and localhost are
# throwaway ones, made with the openssl command line: nothing of them is kept
# in git; the files live in the build directory and are made afresh on every
# run. A build keeps only the path of the CA file, so a new CA at the same path
# needs no rebuild.

# ovrel_make_pki DIR: writes DIR/ca.pem, DIR/server.pem and DIR/server.key
# (the CA's own key is used once and deleted).
ovrel_make_pki() {
  local dir=$1
  mkdir -p "$dir"
  chmod 700 "$dir"
  local work
  work=$(mktemp -d "$dir/.make.XXXXXX")
  (
    set -e
    cd "$work"
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout ca.key -out ca.pem -days 2 -subj "/CN=Ovrel throwaway test CA" \
      -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" \
      "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" \
      "subjectAltName=IP:127.0.0.1,DNS:localhost" > server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -days 2 -extfile server.ext -out server.pem 2>/dev/null
    chmod 644 ca.pem
  ) || { rm -rf "$work"; echo "could not make the test certificates in $dir" >&2; return 1; }
  mv -f "$work/ca.pem" "$work/server.pem" "$work/server.key" "$dir/"
  rm -rf "$work"
}

# ovrel_cloud_port BUILD_DIR: the local cloud's port for this build. The port
# the build was configured with, while it is free, so that the build is not
# redone on every run; otherwise a free port that the system hands out.
ovrel_cloud_port() {
  local build=$1 port=""
  if [ -f "$build/CMakeCache.txt" ]; then
    port=$(sed -n 's|^OVREL_AUTH_BASE_URL:[A-Z]*=https://127\.0\.0\.1:\([0-9]*\)/\{0,1\}$|\1|p' "$build/CMakeCache.txt")
  fi
  if [ -n "$port" ] && ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "$port"
    return 0
  fi
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
