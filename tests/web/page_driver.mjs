// The page's tests drive Debian's chromium through this: it serves a site folder on 127.0.0.1,
// starts headless chromium (playwright-core, pointed at /usr/bin/chromium: no browser is ever
// downloaded), and answers one command a line on standard input with one JSON line on standard
// output. Every request the browser makes for anything but the served site is refused and
// noted: the page's own ones (outside), and whatever chromium sends through its proxy, which
// is a refusing recorder on 127.0.0.1 too (proxied: chromium's own calls home, such as its
// update and clock checks, which no flag quite silences), so nothing leaves the machine.
//
//   node tests/web/page_driver.mjs SITE
//   {"op": "open", "viewport": [1280, 800], "locale": "es-ES"}   -> {"ok": true, "value": ...}
//   ops: open, goto, eval, text, type, press, screen, shot, download, cdp (a DevTools protocol
//   call), viewport, offline, reload, requests, close
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const site = path.resolve(process.argv[2] || '.');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2', '.LICENSE': 'text/plain; charset=utf-8',
};
const served = [];
const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  let file = path.normalize(path.join(site, decodeURIComponent(url.pathname)));
  if (!file.startsWith(site)) {
    response.writeHead(403).end();
    return;
  }
  if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  served.push(url.pathname);
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-cache' });
    response.end(data);
  });
});
const proxied = [];
const proxy = http.createServer((request, response) => {
  proxied.push(request.url);
  response.writeHead(502).end();
});
proxy.on('connect', (request, socket) => {
  proxied.push('CONNECT ' + request.url);
  socket.on('error', () => undefined); // chromium may reset what it has been refused
  socket.end('HTTP/1.1 502 Refused\r\n\r\n');
});
// A connection the browser resets or breaks off is no failure of the page.
for (const s of [server, proxy]) {
  s.on('clientError', (error, socket) => socket.destroy());
  s.on('connection', (socket) => socket.on('error', () => undefined));
}
const listen = (s) => new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s.address().port)));
const port = await listen(server);
const proxyPort = await listen(proxy);
const origin = `http://127.0.0.1:${port}`;

const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await chromium.launch({
  executablePath: process.env.DIPOLO_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [...(root ? ['--no-sandbox'] : []), `--proxy-server=http://127.0.0.1:${proxyPort}`,
         '--disable-background-networking', '--no-pings', '--disable-sync',
         '--disable-component-update', '--disable-features=Translate,OptimizationHints,MediaRouter'],
});
let context = null;
let page = null;
const outside = [];
const consoleLines = [];

async function open({ viewport = [1280, 800], locale = 'en-US', noWasm = false, noScript = false,
                     url = '/' }) {
  if (context) await context.close();
  context = await browser.newContext({
    viewport: { width: viewport[0], height: viewport[1] }, locale, acceptDownloads: true,
    serviceWorkers: 'allow', javaScriptEnabled: !noScript,
  });
  await context.route('**/*', (route) => {
    const where = new URL(route.request().url());
    if (where.origin === origin || where.protocol === 'blob:' || where.protocol === 'data:' ||
        where.protocol === 'file:') {
      route.continue();
    } else {
      outside.push(route.request().url());
      route.abort();
    }
  });
  if (noWasm) await context.addInitScript(() => { delete globalThis.WebAssembly; });
  page = await context.newPage();
  page.on('console', (message) => consoleLines.push(message.type() + ': ' + message.text()));
  page.on('pageerror', (error) => consoleLines.push('error: ' + error.message));
  await page.goto(url.startsWith('file:') ? url : origin + url);
  return { origin };
}

// The terminal's rows, each cell's character and colours (mode: default, palette or rgb),
// the cursor (1-based) and whether it shows.
function readScreen() {
  const terminal = self.dipoloTerminal;
  const buffer = terminal.buffer.active;
  const mode = (cell, fg) => {
    if (fg ? cell.isFgDefault() : cell.isBgDefault()) return ['default', null];
    if (fg ? cell.isFgPalette() : cell.isBgPalette()) return ['palette', fg ? cell.getFgColor() : cell.getBgColor()];
    return ['rgb', fg ? cell.getFgColor() : cell.getBgColor()];
  };
  const rows = [];
  const cells = [];
  for (let y = 0; y < terminal.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    let text = '';
    const row = [];
    for (let x = 0; x < terminal.cols; x++) {
      const cell = line.getCell(x);
      const ch = cell.getChars() || ' ';
      text += ch;
      let fg = mode(cell, true);
      let bg = mode(cell, false);
      if (cell.isInverse()) [fg, bg] = [bg, fg];
      row.push([ch, fg[0], fg[1], bg[0], bg[1], cell.isBlink() ? 1 : 0]);
    }
    rows.push(text);
    cells.push(row);
  }
  const core = terminal._core;
  return {
    rows, cells, cols: terminal.cols, lines: terminal.rows,
    cursor: [buffer.cursorY + 1, buffer.cursorX + 1],
    visible: !core.coreService.isCursorHidden,
    fontSize: terminal.options.fontSize,
  };
}

const ops = {
  open,
  async goto({ url }) {
    await page.goto(url.startsWith('file:') ? url : origin + url);
    return null;
  },
  async eval({ js }) { return page.evaluate(js); },
  async text({ selector }) { return page.locator(selector).innerText(); },
  async type({ text }) { await page.keyboard.type(text); return null; },
  async press({ key }) { await page.keyboard.press(key); return null; },
  async screen() { return page.evaluate(readScreen); },
  async shot({ file, selector }) {
    const target = selector ? page.locator(selector) : page;
    await target.screenshot({ path: file });
    return file;
  },
  async download({ selector }) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    const file = await download.path();
    return { name: download.suggestedFilename(), bytes: fs.readFileSync(file).toString('base64') };
  },
  async cdp({ method, params = {} }) {
    const session = await context.newCDPSession(page);
    try {
      return await session.send(method, params);
    } finally {
      await session.detach();
    }
  },
  async viewport({ size }) {
    await page.setViewportSize({ width: size[0], height: size[1] });
    return null;
  },
  async offline({ value }) { await context.setOffline(value); return null; },
  async reload() { await page.reload(); return null; },
  async requests() { return { outside, proxied, served, console: consoleLines }; },
  async close() {
    if (context) await context.close();
    await browser.close();
    server.close();
    proxy.close();
    setImmediate(() => process.exit(0));
    return null;
  },
};

const lines = readline.createInterface({ input: process.stdin });
process.stdout.write(JSON.stringify({ ok: true, value: { origin } }) + '\n');
for await (const line of lines) {
  let reply;
  try {
    const command = JSON.parse(line);
    reply = { ok: true, value: await ops[command.op](command) };
  } catch (error) {
    reply = { ok: false, error: String(error && error.stack || error) };
  }
  process.stdout.write(JSON.stringify(reply) + '\n');
}
await ops.close();
