// A static file server on 127.0.0.1 for the tests: the site's folder, nothing else; the paths
// asked for that it has not are kept in server.missing.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.dat': 'application/octet-stream',
};

export function serve(root, port = 0) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(root + path.sep)) return res.writeHead(403).end();
    fs.readFile(file, (err, data) => {
      if (err) {
        server.missing.push(name);
        return res.writeHead(404).end();
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' }).end(data);
    });
  });
  server.missing = [];
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}
