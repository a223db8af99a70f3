#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the replies,
strings, frames and answers that the unit and pty tests use, in each target's
input layout (see the comment at the top of each *_fuzz.cpp). Run it again
after changing a layout; it rewrites only the files it names. Inputs that once
made a target fail are kept beside these, named crash-*, and are not touched."""

import json
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def reads(*chunks):
    """A read script: b'' is a silent read, None a broken port."""
    out = b""
    for c in chunks:
        if c is None:
            out += b"\xff"
        elif c == b"":
            out += b"\x40"
        else:
            while c:
                out += bytes([min(len(c), 63)]) + c[:63]
                c = c[63:]
    return out


# Kinds of reply (serialMessageType).
CONNECT, POLL, GET_MAC, GET_SERIAL, GET_CERT, GET_KEY, GET_NET, GET_MON, GET_FIRMWARE = range(9)
SET_MAC, SET_SERIAL, SET_CERT, SET_KEY, SET_NET, SET_MON, DISCONNECT, BOOT = range(9, 17)

network = b"true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,8.8.8.8,8.8.4.4,"
monitoring = b"false,0000,801,802,1,0.0.0.0,0.0.0.0,,,3000,3001,24,0,,,"

for name, kind, script in [
    ("connok", CONNECT, reads(b"CONNOK\r\n")),
    ("already-connected", CONNECT, reads(b"OK\r\n")),
    ("firmware", GET_FIRMWARE, reads(b"QV-2.4.1\r\n")),
    ("mac", GET_MAC, reads(b"00:1A:2B:3C:4D:5E\r\n")),
    ("serial-split-line-end", GET_SERIAL, reads(b"QV24000123\r", b"\n")),
    ("network", GET_NET, reads(network + b"\r\n")),
    ("monitoring-after-stale-poll", GET_MON, reads(b"POLL\r\n", monitoring + b"\r\n")),
    ("setok", SET_NET, reads(b"SETOK\r\n")),
    ("refused-settings", SET_MON, reads(b"ERR\r\n", b"")),
    ("certok", SET_CERT, reads(b"KEYOK\r\n", b"CERTOK\r\n")),
    ("boot", BOOT, reads(b"BOOT\r\n")),
    ("poll", POLL, reads(b"POLL\r\n")),
    ("wrong-token", GET_MAC, reads(b"CONNOK\r\n")),
    ("character-split", GET_FIRMWARE, reads(b"QV-\xc3", b"\xa9\r\n")),
    ("cable-pulled", GET_NET, reads(b"true,10.0.0.5", None)),
    ("silent", GET_FIRMWARE, reads(b"")),
    ("stale-poll-glued-to-reply", GET_NET, reads(b"POLL\r\n" + network[:12], network[12:] + b"\r\n")),
    ("reply-not-utf8", GET_MON, reads(monitoring[:-2] + b"p\xe4ss9,\r\n")),
    ("token-split-by-silence", SET_NET, reads(b"SETOK\r", b"")),
]:
    write("reply_wait", name, bytes([kind]) + script)

# Every kind with the reply that ends it well (a data line for the data kinds;
# the disconnect has no reply of its own).
own_reply = {CONNECT: b"CONNOK", POLL: b"POLL", SET_MAC: b"MACOK", SET_SERIAL: b"SEROK", SET_CERT: b"CERTOK",
             SET_KEY: b"KEYOK", SET_NET: b"SETOK", SET_MON: b"SETOK", DISCONNECT: b"OK", BOOT: b"BOOT"}
for kind in range(17):
    write("reply_wait", "kind-%02d" % kind, bytes([kind]) + reads(own_reply.get(kind, b"data") + b"\r\n"))

for i, text in enumerate([
    b"QV-2.4.1", "café".encode(), "€ «rx» “a”".encode(), "😀".encode(),
    b"\xed\xa0\x80", b"\xc0\xaf", b"\xf4\x90\x80\x80", b"\xe2\x82", b"\x80abc\xff", b"\xf0\x9f\x98",
]):
    write("utf8", "text-%d" % i, bytes([i * 37 % 256]) + text)

for i, text in enumerate([
    network + b"\n",
    b"true,10.0.0.5,255.255.255.0,10.0.0.1,,10.0.0.2,,\n",
    b"false,10.0.0.5,255.255.255.0,10.0.0.1,10.0.0.254,10.0.0.2,10.0.0.3\n",
    b"false,a,b,c,d,e,f,g,h,true\n",
    monitoring + b"\n",
    b"true,1234,801,802,1,10.0.0.7,10.0.0.8,,,3000,3001,24,0,station,,\n",
    b"t,12a4,801,80x,5,,,rx-1,ab,3000,,24,,Bob1,,\n",
    b"ft, 12 ,0801,802,33,,,www.rx.example/(a),rx-2,1,2,3,4,Station, pw1 ,\n",
]):
    write("settings", "string-%d" % i, b"\x00" + text)
# Bytes that are not UTF-8, a backslash that looks like the form's escape, and
# receivers with both an address and a host name, under a Save of one field
# (byte 0 / 2 chooses it: 5 the primary DNS, 8 the account code, 12 the
# primary receiver, 19 the password).
for name, edit, text in [
    ("edit-account-receivers", 8,
     b"true,1234,801,802,1,10.0.0.7,0.0.0.0,rx1.example.com,rx\xe42.example.com,3000,3001,24,0,st\xe4tion,p\xe4ss9,\n"),
    ("edit-receiver-receivers", 12,
     b"true,1234,801,802,1,10.0.0.7,0.0.0.0,rx1.example.com,rx2.example.com,3000,3001,24,0,station,p\xe4ss9,\n"),
    ("edit-password-bytes", 19, b"false,1234,801,802,1,10.0.\xe4.7,,,,3000,3001,24,0,,p\xe4ss9,\n"),
    ("edit-dns-bytes", 5, b"false,10.0.0.5,255.255.255.0,10.0.\xe4.1,\\x41,8.8.\xff.8,\xc3,\n"),
]:
    write("settings", name, bytes([edit * 2]) + text)
# Records as the form fills them: strings end at a backslash and another byte
# (FuzzedDataProvider), the two flags come from the end.
record_fields = [b"10.0.0.5", b"255.255.255.0", b"10.0.0.1", b"10.0.0.254", b"10.0.0.2", b"10.0.0.3", b"654321",
                 b"1234", b"801", b"802", b"1", b"10.0.0.7", b"10.0.0.8", b"rx.example", b"",
                 b"3000", b"3001", b"24", b"0", b"station", b"pw1"]
write("settings", "record", b"\x01" + b"".join(f + b"\\ " for f in record_fields) + b"\x01\x00")
record_fields[2] = b"10.0.0.1,10.0.0.9"
write("settings", "record-with-comma", b"\x01" + b"".join(f + b"\\ " for f in record_fields) + b"\x00\x01")

for i, field in enumerate([
    "abc", "a.b", "www", "10.0.0.5", "1.23", "rx-1", "a,b", "abc def", "ab", "1.2", "-abc", "_abc",
    "http://rx.example/(a)", "https://x.org/a(b(c))", "rx.example.com/path", "«a»", " 12 \n", "Bob1", " pw1 ",
]):
    write("sanitiser", "field-%02d" % i, field.encode())

write("loader_frames", "payload-worked-example", b"\x00\x41\x10\x42")
write("loader_frames", "payload-all-dle", b"\x00" + b"\x10" * 32)
write("loader_frames", "esc-connect", b"\x01\x49" + bytes(range(8)))
write("loader_frames", "esc-eot", b"\x01\x4a")
for n in (1, 2, 5, 9, 254, 256, 300, 514):
    write("loader_frames", "image-%d" % n, b"\x02" + bytes((i * 7 + 3) % 256 for i in range(n)))


def connect_reply(version, build, length=16, noise=b""):
    body = bytearray(length - 1)  # positions 4 .. L+2
    body[0] = 0x49                # position 4: passed over
    body[1] = version             # position 5
    if length >= 15:
        body[11] = build & 0xFF   # position 15
        body[12] = build >> 8     # position 16
    return noise + bytes([0x1B, 0xA6, length]) + bytes(body)


ESC, DLE, CONN = 0, 1, 2
for name, selector, script in [
    ("esc-reply", ESC, reads(b"\x1b\xa6\x04\x4a\x00\x00")),
    ("esc-wrong-start", ESC, reads(b"\x15")),
    ("dle-ack", DLE, reads(b"\x10\x06\x00")),
    ("dle-nak", DLE, reads(b"\x10\x15\x00")),
    ("dle-ack-split", DLE, reads(b"\x10", b"", b"\x06\x05")),
    ("connect-182", CONN, reads(connect_reply(0xB6, 0))),
    ("connect-181-build-369", CONN, reads(connect_reply(0xB5, 369))),
    ("connect-version-0", CONN, reads(connect_reply(0x00, 0))),
    ("connect-noise", CONN, reads(connect_reply(0xB4, 0, noise=b"\x00\x1b\x55\xff"))),
    ("connect-crlf", CONN, reads(connect_reply(0xB5, 0x0A0D))),
    ("connect-late", CONN + 3, reads(connect_reply(0xB6, 0))),
    ("connect-silent", CONN, reads(b"", b"")),
]:
    write("loader_replies", name, bytes([selector]) + script)

# Cloud answers: the body, then the status (index into the target's table),
# then the operation, both read from the end.
TOKEN, PROFILE, LATEST, FIRMWARES, TYPES, REGISTER, REGISTER_MAC, ACTIVATE, INFORMATION, DEACTIVATE = range(10)
RECORDS, FIRMWARE_INFORMATION, EXPIRY, REDACTED = 10, 11, 12, 13
S200, S404, S409, S403, S500 = 0, 4, 5, 7, 11
token = {"access_token": "a" * 32, "refresh_token": "r" * 32, "expire_at": "2024-05-01T12:30:15Z"}
user = {"username": "jo", "first_name": "Jo", "last_name": "Smith", "email": "jo@example.com",
        "profile_img_url": "https://img.example/jo.png"}
description = {"version_name": "2.5.0", "download_url": "https://127.0.0.1:8443/packages/qv-module-2.5.0.qv",
               "unit_type": "qv-module", "release_note": "Local cloud release"}
firmware = {"id": 1, "released_date": "2024-01-02", "release_note": "", "version_major": 1, "version_minor": 0,
            "version_build": 3, "is_alpha": True, "version": "1.0.3"}
unit = {"device_type": "qv-module", "serial_no": "QV24000123", "mac_address": "70:B3:D5:00:00:01"}
material = {"public_key": "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
            "private_key": "-----BEGIN PRIVATE KEY-----\nBBBB\n-----END PRIVATE KEY-----\n"}
for name, op, status, body in [
    ("token", TOKEN, S200, {"payload": token}),
    ("token-not-json", TOKEN, S200, "<html>oops</html>"),
    ("account-missing", TOKEN, S404, {"detail": "account does not exist"}),
    ("profile", PROFILE, S200, {"payload": user}),
    ("latest", LATEST, S200, {"payload": description}),
    ("latest-refused", LATEST, S403, {"detail": "forbidden"}),
    ("firmware-list", FIRMWARES, S200, {"data": {"firmwares": [firmware]}}),
    ("firmware-information", FIRMWARE_INFORMATION, S200, {"data": firmware}),
    ("unit-types", TYPES, S200, {"data": {"types": [{"name": "qv-module", "description": None,
                                                      "is_deprecated": False}]}}),
    ("register", REGISTER, S200, {"payload": unit}),
    ("register-mac-taken", REGISTER_MAC, S409, {"detail": "already registered"}),
    ("activate", ACTIVATE, S200, {"payload": material}),
    ("information", INFORMATION, S200, {"certificate": material}),
    ("deactivate", DEACTIVATE, S500, ""),
    ("registered-unit", RECORDS, S200, {"is_active": 1, "cert": "C\nD", "key": "K"}),
    ("expiry-offset", EXPIRY, S200, "2024-05-01T12:30:15-0130"),
    ("redacted", REDACTED, S200, {"payload": {"mac_address": "00:11", "access_token": "SECRET1",
                                              "nested": [{"private_key": "SECRET2"}]}}),
]:
    text = body if isinstance(body, str) else json.dumps(body)
    write("cloud_answers", name, text.encode() + bytes([status, op]))

# Request texts: the mode from the end (0 path segment, 1 form body and
# signing text, 2 URL, 3 line feeds), the texts from the front.
for name, mode, text in [
    ("serial", 0, b"QV24000123"), ("mac", 0, b"00:1A:2B:3C:4D:5E"), ("dots", 0, b".."),
    ("climbing", 0, b"../activate/?x#y%2F"),
    ("login", 1, b"email\\ jo@example.com\\ password\\ p a,s=s&\\ " + b"\x01\x02"),
    ("url", 2, b"https://device.example.invalid/\\ /device/register/\\ a=1&b=2\\ "),
    ("pem", 3, b"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
]:
    write("request_text", name, text + bytes([mode]))

# Packages: material from the front; from the end the kind, then (for sealed
# ones) the damage: the position (4 bytes) and the XOR mask (1 byte).
RANDOM, GENUINE, CUT, CHANGED = range(4)
nonce = bytes(range(16))
image = b"firmware image " * 4
write("aes_open", "random", bytes((i * 29 + 1) % 256 for i in range(64)) + bytes([RANDOM]))
write("aes_open", "short", b"\x01" * 31 + bytes([RANDOM]))
write("aes_open", "genuine", nonce + image + b"\x01" + struct.pack("<I", 0) + bytes([GENUINE]))
write("aes_open", "cut", nonce + image + b"\x01" + struct.pack("<I", 40) + bytes([CUT]))
write("aes_open", "tag-changed", nonce + image + b"\x80" + struct.pack("<I", 20) + bytes([CHANGED]))
