// A local release feed over HTTPS with an authority of its own and a release-signing key of the test's own,
// for the automation build's updater (ORVANEL_TEST_UPDATER_FEED, _PUBKEY, _CA).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { startServer } from "./servers.mjs";

export function makeFeed(dir) {
  const openssl = (...args) => {
    const r = spawnSync("openssl", args, { cwd: dir, encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
  };
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  openssl("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Orvanel test CA");
  openssl("req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  fs.writeFileSync(path.join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
  openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
          "server.pem", "-days", "2", "-extfile", "ext.cnf");
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  return {
    ca: path.join(dir, "ca.pem"),
    tls: { key: fs.readFileSync(path.join(dir, "server.key")), cert: fs.readFileSync(path.join(dir, "server.pem")) },
    pubkey: publicKey.export({ type: "spki", format: "der" }).toString("base64"),
    sign: (data) => crypto.sign(null, data, privateKey).toString("base64"),
    // A release's signature covers its version text, one NUL byte and the file.
    signRelease: (version, file) =>
      crypto.sign(null, Buffer.concat([Buffer.from(`${version}\0`), file]), privateKey).toString("base64"),
  };
}

const MANIFEST = "/releases/latest/download/latest.json";

// Serves the manifest of release `version` and, at its download URL, `release()`'s bytes, signed with
// `signature()` (both asked at each request, so a test can change them). Answers the server and the
// environment that points the program at it.
export async function startFeed(keys, { version, release, signature }) {
  const feed = await startServer((req, res) => {
    if (req.url === MANIFEST) {
      res.setHeader("content-type", "application/json");
      return res.end(JSON.stringify({
        version,
        notes: "Fixes",
        pub_date: "2026-12-01T12:00:00Z",
        platforms: { "linux-x86_64": { url: `https://127.0.0.1:${feed.port}/download/orvanel`, signature: signature() } },
      }));
    }
    res.end(release());
  }, keys.tls);
  const env = {
    ORVANEL_TEST_UPDATER_FEED: `https://127.0.0.1:${feed.port}${MANIFEST}`,
    ORVANEL_TEST_UPDATER_PUBKEY: keys.pubkey,
    ORVANEL_TEST_UPDATER_CA: keys.ca,
  };
  return { feed, env };
}
