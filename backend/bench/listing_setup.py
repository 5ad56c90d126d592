#!/usr/bin/env python3
"""Makes an owner with N sections of 2 KB, all shared with one recipient, on a backend on loopback.

Prints the recipient's access token and the owner's.

    listing_setup.py PORT N
"""
import base64
import http.client
import json
import os
import random
import sys


def call(conn, method, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, path, json.dumps(body) if body is not None else None, headers)
    answer = conn.getresponse()
    data = answer.read()
    if answer.status >= 300:
        raise SystemExit(f"{method} {path}: {answer.status} {data[:200]!r}")
    return json.loads(data)


def account(conn, email):
    password = "listing bench 1"
    key = base64.b64encode(os.urandom(32)).decode()
    call(conn, "POST", "/api/v1/auth/register",
         {"email": email, "password": password, "publicKey": key, "firstName": "L", "lastName": "B"})
    return call(conn, "POST", "/api/v1/auth/login", {"email": email, "password": password})["accessToken"]


def main():
    port, n = int(sys.argv[1]), int(sys.argv[2])
    conn = http.client.HTTPConnection("127.0.0.1", port)
    tag = random.randrange(1 << 30)
    owner = account(conn, f"owner{tag}@example.com")
    recipient_email = f"recipient{tag}@example.com"
    recipient = account(conn, recipient_email)
    data = base64.b64encode(os.urandom(1700)).decode()
    ids = [call(conn, "POST", "/api/v1/sections/upload",
                {"sectionName": f"section_{i}", "encryptedData": data, "nonce": "AAAAAAAAAAAAAAAA"}, owner)["sectionId"]
           for i in range(n)]
    dek = base64.b64encode(os.urandom(60)).decode()
    for start in range(0, n, 100):
        batch = ids[start:start + 100]
        call(conn, "POST", "/api/v1/sections/share",
             {"recipientEmail": recipient_email, "sectionIds": batch, "role": "viewer",
              "encryptedDeksForRecipient": [{"sectionId": i, "encryptedDek": dek} for i in batch]}, owner)
    print(recipient, owner)


main()
