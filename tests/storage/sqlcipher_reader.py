#!/usr/bin/env python3
"""A reader of our encrypted files written from the published formats alone, to check the host against.

  sqlcipher_reader.py db <key> <file>          SQLCipher 4 database with a raw key: checks every page's
                                               HMAC, decrypts it, and prints the profile row, the meta
                                               table and the table names as JSON (read back through
                                               Python's own SQLite).
  sqlcipher_reader.py upload <key> <in> <out>  nonce || AES-256-GCM ciphertext || tag: writes the plaintext.

<key> is the 32-byte key as 64 hex digits. Failures print one line on standard output and exit 1.
"""
import hashlib
import hmac
import json
import os
import sqlite3
import sys
import tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PAGE_SIZE = 4096
SALT_SIZE = 16
IV_SIZE = 16
HMAC_SIZE = 64
RESERVE = IV_SIZE + HMAC_SIZE  # a multiple of the AES block size already
SQLITE_HEADER = b"SQLite format 3\x00"


def fail(message):
    print(message)
    sys.exit(1)


def decrypt_database(raw, key):
    if len(raw) == 0 or len(raw) % PAGE_SIZE:
        fail(f"file size {len(raw)} is not a whole number of {PAGE_SIZE}-byte pages")
    salt = raw[:SALT_SIZE]
    # The raw key encrypts directly; only the HMAC key is derived, with 2 PBKDF2 rounds over the masked salt.
    hmac_key = hashlib.pbkdf2_hmac("sha512", key, bytes(b ^ 0x3A for b in salt), 2, 32)
    plain = bytearray()
    for index in range(len(raw) // PAGE_SIZE):
        pgno = index + 1
        page = raw[index * PAGE_SIZE:(index + 1) * PAGE_SIZE]
        start = SALT_SIZE if pgno == 1 else 0
        body_end = PAGE_SIZE - RESERVE
        iv = page[body_end:body_end + IV_SIZE]
        tag = page[PAGE_SIZE - HMAC_SIZE:]
        expected = hmac.new(hmac_key, page[start:PAGE_SIZE - HMAC_SIZE] + pgno.to_bytes(4, "little"),
                            hashlib.sha512).digest()
        if not hmac.compare_digest(tag, expected):
            fail(f"HMAC mismatch on page {pgno}")
        decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
        body = decryptor.update(page[start:body_end]) + decryptor.finalize()
        if pgno == 1:
            body = SQLITE_HEADER + body
            if int.from_bytes(body[16:18], "big") != PAGE_SIZE or body[20] != RESERVE:
                fail("page 1 does not decrypt to an SQLite header")
        plain += body + bytes(RESERVE)
    return bytes(plain)


def read_database(path, key):
    with open(path, "rb") as f:
        plain = decrypt_database(f.read(), key)
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "plain.db")
        with open(copy, "wb") as f:
            f.write(plain)
        db = sqlite3.connect(copy)
        db.text_factory = bytes
        profile = db.execute("SELECT data FROM profile WHERE id=1").fetchone()
        meta = dict(db.execute("SELECT key, value FROM meta"))
        tables = [row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")]
        db.close()
    print(json.dumps({
        "profile": None if profile is None else profile[0].hex(),
        "meta": {k.decode(): v.decode() for k, v in meta.items()},
        "tables": [t.decode() for t in tables],
    }))


def open_upload(path, out, key):
    with open(path, "rb") as f:
        sealed = f.read()
    plain = AESGCM(key).decrypt(sealed[:12], sealed[12:], None)
    with open(out, "wb") as f:
        f.write(plain)


def main():
    if len(sys.argv) < 3 or len(sys.argv[2]) != 64:
        fail(__doc__)
    key = bytes.fromhex(sys.argv[2])
    if sys.argv[1] == "db" and len(sys.argv) == 4:
        read_database(sys.argv[3], key)
    elif sys.argv[1] == "upload" and len(sys.argv) == 5:
        open_upload(sys.argv[3], sys.argv[4], key)
    else:
        fail(__doc__)


if __name__ == "__main__":
    main()
