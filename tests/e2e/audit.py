"""The secrets audit of the end-to-end test: every secret the program holds or
is handed, in the forms in which it could leak, looked for in everything the
program printed and wrote.

A secret is a name ("the client secret") and its bytes. Its forms: the bytes
themselves; for text, its upper- and lower-case spelling; hexadecimal in
upper and lower case, bare and with blanks between the bytes ("2D 72"); and
Base64 (standard and URL-safe), at each of the three alignments the value
could have inside a longer Base64 text, so that it is found inside one too.
Findings name the secret, the form and the file, never the value."""

import base64
import binascii
from pathlib import Path


def hex_forms(value):
    lower = value.hex()
    spaced = " ".join(lower[i:i + 2] for i in range(0, len(lower), 2))
    return {lower, lower.upper(), spaced, spaced.upper()}


def base64_forms(value):
    """The Base64 characters that depend on `value` alone, at each alignment."""
    forms = set()
    for shift in range(3):
        text = base64.b64encode(b"\0" * shift + value).decode()
        first = (shift * 8 + 5) // 6  # characters that also carry the bytes before
        last = (shift + len(value)) * 8 // 6  # characters made of the value's bits alone end here
        piece = text[first:last]
        if len(piece) >= 6:
            forms.add(piece)
            forms.add(piece.replace("+", "-").replace("/", "_"))
    return forms


def forms_of(value, text):
    """{form name: bytes}"""
    forms = {"as it is": value}
    if text:
        forms["in upper case"] = value.upper()
        forms["in lower case"] = value.lower()
    for form in hex_forms(value):
        forms[f"as hex ({'upper' if form.isupper() else 'lower'} case{', spaced' if ' ' in form else ''})"] = (
            form.encode())
    for i, form in enumerate(sorted(base64_forms(value))):
        forms[f"in Base64 (alignment {i})"] = form.encode()
    return {name: form for name, form in forms.items() if len(form) >= 6}


class Secrets:
    def __init__(self):
        self.items = []  # (name, {form name: bytes})

    def text(self, name, value):
        if value:
            self.items.append((name, forms_of(value.encode(), text=True)))

    def binary(self, name, value, slice_size=None):
        """Raw bytes; long tables also slice by slice, so that a part of one
        is found too."""
        if not value:
            return
        self.items.append((name, forms_of(value, text=False)))
        if slice_size and len(value) > slice_size:
            for start in range(0, len(value) - slice_size + 1, slice_size):
                self.items.append((f"{name} (bytes {start}-{start + slice_size - 1})",
                                   forms_of(value[start:start + slice_size], text=False)))

    def pem(self, name, path):
        """Certificate or key material: the DER it encodes and every line of
        its PEM body."""
        lines = [line.strip() for line in Path(path).read_text().splitlines()]
        body = [line for line in lines if line and not line.startswith("-----")]
        der = binascii.a2b_base64("".join(body))
        self.binary(f"{name} (DER)", der, slice_size=32)
        for i, line in enumerate(body):
            if len(line) >= 16:
                self.items.append((f"{name} (PEM line {i + 1})", {"as it is": line.encode()}))

    def find_in(self, data):
        """[(secret name, form name)] found in `data`."""
        found = []
        for name, forms in self.items:
            for form_name, form in forms.items():
                if form in data:
                    found.append((name, form_name))
                    break
        return found


# The local store's database and its log: the settings strings are kept
# there as read, the receiver password with them, so these are the only files
# that may hold it. Everything else the program wrote, a damaged store kept
# aside included, is audited as any file.
LOCAL_STORE_FOLDER = "ovrel-config-tool"
LOCAL_STORE_FILES = ("store.db", "store.db-wal", "store.db-shm")


def is_local_store(path):
    path = Path(path)
    return path.name in LOCAL_STORE_FILES and path.parent.name == LOCAL_STORE_FOLDER


def operation_rows(path):
    """Every row of the record of operations in a local store, as bytes: the
    record keeps digests of the settings, never the settings, so no secret
    may be there although the file beside it holds the receiver password.
    Empty for a store without the record."""
    import sqlite3

    try:
        connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            rows = connection.execute("SELECT * FROM operations").fetchall()
        finally:
            connection.close()
    except sqlite3.Error:
        return b""
    return "\n".join("\t".join(str(value) for value in row) for row in rows).encode(errors="surrogateescape")


def files_below(directory):
    return sorted(p for p in Path(directory).rglob("*") if p.is_file())


def self_check():
    """The audit must be able to fail: a planted key, in Base64 at an odd
    offset inside a longer Base64 text, and a token in upper case, are found."""
    secrets = Secrets()
    key = bytes(range(7, 23))
    secrets.binary("key", key)
    secrets.text("token", "ab12cd34ef56ab78")
    planted = b"log: " + base64.b64encode(b"xy" + key + b"z") + b" and AB12CD34EF56AB78\n"
    found = {name for name, _ in secrets.find_in(planted)}
    clean = secrets.find_in(b"nothing to see here")
    return found == {"key", "token"} and not clean
