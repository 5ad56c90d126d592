// Loopback HTTP servers on free ports that record what reaches them; HTTPS when given a key and certificate.
import http from "node:http";
import https from "node:https";

export async function startServer(handler = (req, res) => res.end("ok"), tls = null) {
  const requests = [];
  const serve = (req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      handler(req, res, body);
    });
  };
  const server = tls ? https.createServer(tls, serve) : http.createServer(serve);
  let connections = 0;
  server.on("connection", () => connections++);
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    port: server.address().port,
    requests,
    connections: () => connections,
    close: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}
