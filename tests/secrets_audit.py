#!/usr/bin/env python3
"""Looks for secrets in everything the test suites printed.

Usage: secrets_audit.py BUILD_DIR [RECORD_FILE]
       secrets_audit.py --self-test

Secrets are the build's own (client secret, package key, loader scramble
table and connect block, network password, read from its CMake cache) and the
throwaway ones the test stand-ins handed out while the suites ran (tokens,
account passwords, private-key and certificate lines), which they note in
RECORD_FILE as length, first characters and SHA-256 (see
tools/secret_record). Searched: ctest's logs of the build (every test's
standard output and error). Prints where a secret was found, never the secret,
and exits non-zero when any was.
"""
import hashlib
import pathlib
import re
import sys

BUILD_SECRETS = ("OVREL_CLIENT_SECRET", "OVREL_KSV_KEY", "OVREL_LOADER_SCRAMBLE_TABLE",
                 "OVREL_LOADER_CONNECT_BLOCK", "OVREL_NETWORK_PASSWORD")


def build_secrets(build_dir):
    cache = (build_dir / "CMakeCache.txt").read_text(errors="replace")
    found = {}
    for name in BUILD_SECRETS:
        m = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.M)
        if m and m.group(1):
            found[name] = m.group(1)
    return found


def recorded(record_file):
    """(length, prefix bytes, sha256 hex) per recorded secret form."""
    if record_file is None or not record_file.exists():
        return set()
    out = set()
    for line in record_file.read_text().splitlines():
        parts = line.split()
        if len(parts) == 3:
            out.add((int(parts[0]), bytes.fromhex(parts[1]), parts[2]))
    return out


def find_recorded(data, secrets):
    hits = 0
    for length, prefix, digest in secrets:
        start = data.find(prefix)
        while start != -1:
            if hashlib.sha256(data[start:start + length]).hexdigest() == digest:
                hits += 1
                break
            start = data.find(prefix, start + 1)
    return hits


def audit(build_dir, record_file, quiet=False):
    logs = sorted((build_dir / "Testing" / "Temporary").glob("LastTest*.log"))
    if not logs:
        return [f"{build_dir}: no test log to audit"]
    named = build_secrets(build_dir)
    thrown_away = recorded(record_file)
    leaks = []
    for log in logs:
        data = log.read_bytes()
        for name, value in named.items():
            if any(form.encode() in data for form in {value, value.upper(), value.lower()}):
                leaks.append(f"{log}: the build's {name}")
        hits = find_recorded(data, thrown_away)
        if hits:
            leaks.append(f"{log}: {hits} of the secrets the test stand-ins handed out")
        for marker in (b"PRIVATE KEY-----", b"BEGIN CERTIFICATE-----"):
            if marker in data:
                leaks.append(f"{log}: PEM material ({marker.decode()})")
    if quiet:
        return leaks
    print(f"secrets audit of {build_dir}: {len(logs)} log(s), {len(named)} build secrets, "
          f"{len(thrown_away)} recorded secret forms")
    for leak in leaks:
        print(f"  LEAK {leak}")
    return leaks


def self_test():
    """The audit must find each kind of leak in a small fixture, and nothing in a clean log."""
    import tempfile
    token = "9f86d081884c7d659a2feaa0c55ad015"
    with tempfile.TemporaryDirectory() as tmp:
        build = pathlib.Path(tmp)
        (build / "Testing" / "Temporary").mkdir(parents=True)
        (build / "CMakeCache.txt").write_text("OVREL_CLIENT_SECRET:STRING=fedcba9876543210fedcba9876543210\n")
        record = build / "record.txt"
        digest = hashlib.sha256(token.upper().encode()).hexdigest()
        record.write_text(f"{len(token)} {token.upper()[:4].encode().hex()} {digest}\n")
        log = build / "Testing" / "Temporary" / "LastTest.log"
        cases = [
            ("clean", "State: idle\nKeep-alive ok\n", 0),
            ("build secret in upper case", "header: FEDCBA9876543210FEDCBA9876543210\n", 1),
            ("a recorded token", f"Bearer {token.upper()}\n", 1),
            ("a prefix alone is no leak", f"{token.upper()[:4]}...\n", 0),
            ("private key", "-----BEGIN PRIVATE KEY-----\n", 1),
        ]
        failed = []
        for name, text, expected in cases:
            log.write_text(text)
            if len(audit(build, record, quiet=True)) != expected:
                failed.append(name)
    print("secrets audit self-test:", "failed: " + ", ".join(failed) if failed else "ok")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    record_file = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
    return 1 if audit(pathlib.Path(sys.argv[1]), record_file) else 0


if __name__ == "__main__":
    sys.exit(main())
