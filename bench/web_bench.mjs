// The page's figures, in Debian's headless chromium, the page served from 127.0.0.1; one figure
// a line with its unit, each comparison measured side by side in this run. Figures only.
//
//   node bench/web_bench.mjs build-web/site [--quick]
//
//   page weight gzipped: what the page loads, against xterm.js (script and style sheet) alone
//   first prompt: from navigation to the complete device question painted, against a bare page
//                 that loads xterm.js alone and writes the same screen (the bytes the program
//                 wrote, caught in this run); medians, each load in a fresh browser context
//   key to painted screen: from a key's keydown to the terminal's rows showing it, and in how
//                 many frames (1: the frame after the key), medians over keys
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

const site = path.resolve(process.argv[2] || 'build-web/site');
const quick = process.argv.includes('--quick');
const loads = quick ? 5 : 15;
const keys = quick ? 10 : 30;
const PROMPT = process.env.DIPOLO_BENCH_PROMPT || 'ENTRE 0 PARA DATOS POR PANTALLA,1 PARA IMPRESORA? ';

function figure(name, value, unit) {
  console.log(`${name}: ${value} ${unit}`);
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const gzipped = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;

// The bare page and the bytes it writes live in a folder beside a copy of the site.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'dipolo-bench-'));
fs.cpSync(site, folder, { recursive: true });
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.woff2': 'font/woff2', '.json': 'application/json',
                '.webmanifest': 'application/manifest+json', '.png': 'image/png',
                '.svg': 'image/svg+xml' };
const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  let file = path.join(folder, decodeURIComponent(url.pathname));
  if (file.endsWith('/')) file += 'index.html';
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(data);
  });
});
server.on('connection', (socket) => socket.on('error', () => undefined));
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// 1. Weight: every file the page loads, gzipped one by one, as a server would send them.
const loaded = ['index.html', 'page.js', 'page.css', 'words.js', 'xterm.js', 'xterm.css',
                'dipolo.js', 'dipolo.wasm', 'dipolo-mono.woff2', 'manifest.webmanifest', 'sw.js'];
let total = 0;
for (const name of loaded) {
  const size = gzipped(path.join(folder, name));
  total += size;
  figure(`gzipped ${name}`, (size / 1024).toFixed(1), 'KB');
}
const xtermAlone = gzipped(path.join(folder, 'xterm.js')) + gzipped(path.join(folder, 'xterm.css'));
figure('page weight gzipped, in all', (total / 1024).toFixed(1), 'KB');
figure('xterm.js alone gzipped (script and style sheet)', (xtermAlone / 1024).toFixed(1), 'KB');
figure('page weight ratio (page / xterm.js alone)', (total / xtermAlone).toFixed(2), 'ratio');

const root = typeof process.getuid === 'function' && process.getuid() === 0;
const browser = await chromium.launch({
  executablePath: process.env.DIPOLO_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: [...(root ? ['--no-sandbox'] : []), '--proxy-server=http://127.0.0.1:9',
         '--disable-background-networking'],
});

// In the page: the time from navigation to the first frame after the screen's terminal shows
// the whole prompt, with the cursor after it; and, caught on the way, what the program wrote.
function watchPrompt(prompt) {
  self.dipoloWritten = [];
  let hooked = null;
  Object.defineProperty(self, 'createDipolo', {
    configurable: true,
    get() { return hooked; },
    set(create) {
      hooked = (options) => {
        const host = options.dipoloHost;
        const write = host.write.bind(host);
        host.write = (bytes) => {
          self.dipoloWritten.push(Array.from(bytes));
          write(bytes);
        };
        return create(options);
      };
    },
  });
  const check = () => {
    const terminal = self.dipoloTerminal;
    if (terminal) {
      const buffer = terminal.buffer.active;
      for (let y = 0; y < terminal.rows; y++) {
        const line = buffer.getLine(buffer.viewportY + y).translateToString(true);
        if (line.includes(prompt.trim()) && buffer.cursorY === y &&
            document.querySelector('.xterm-rows').textContent.includes(prompt.trim())) {
          requestAnimationFrame(() => { self.dipoloPrompt = performance.now(); });
          return;
        }
      }
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}

async function firstPrompt(url, watch) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
  const page = await context.newPage();
  await page.addInitScript(watch, PROMPT);
  await page.goto(origin + url);
  await page.waitForFunction(() => self.dipoloPrompt, null, { timeout: 30000 });
  const time = await page.evaluate(() => self.dipoloPrompt);
  const written = await page.evaluate(() => self.dipoloWritten || []);
  await context.close();
  return { time, written };
}

// 2. First prompt: the page, then a bare page writing the same bytes.
const pageTimes = [];
let written = null;
for (let n = 0; n < loads; n++) {
  const run = await firstPrompt('/', watchPrompt);
  pageTimes.push(run.time);
  written = written || run.written;
}
const bytes = Buffer.from(written.flat());
fs.writeFileSync(path.join(folder, 'bare.html'), `<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="xterm.css"></head><body>
<div id="screen"></div><script src="xterm.js"></script><script>
const terminal = new Terminal({ cols: 80, rows: 25, fontSize: 16, scrollback: 0 });
terminal.open(document.getElementById('screen'));
self.dipoloTerminal = terminal;
terminal.write(Uint8Array.from(atob('${bytes.toString('base64')}'), (c) => c.charCodeAt(0)));
</script></body></html>`);
const bareTimes = [];
for (let n = 0; n < loads; n++) bareTimes.push((await firstPrompt('/bare.html', watchPrompt)).time);
figure(`navigation to the complete first prompt, the page (median of ${loads})`, median(pageTimes).toFixed(1), 'ms');
figure(`navigation to the same screen, xterm.js alone (median of ${loads})`, median(bareTimes).toFixed(1), 'ms');
figure('first prompt ratio (page / xterm.js alone)', (median(pageTimes) / median(bareTimes)).toFixed(2), 'ratio');

// 3. Key to painted screen: each key's keydown to the first frame whose DOM rows show it.
{
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers: 'block' });
  const page = await context.newPage();
  await page.addInitScript(watchPrompt, PROMPT);
  await page.goto(origin + '/');
  await page.waitForFunction(() => self.dipoloPrompt, null, { timeout: 30000 });
  const times = [];
  const frames = [];
  for (let n = 0; n < keys; n++) {
    const digit = String(n % 10);
    const painted = page.evaluate((count) => new Promise((resolve) => {
      let start = 0;
      let rafs = 0;
      document.addEventListener('keydown', () => { start = performance.now(); }, { capture: true, once: true });
      const rows = () => document.querySelector('.xterm-rows').textContent;
      const typedCount = () => (rows().match(/\? [0-9]*/) || [''])[0].length - 2;
      // The frames are counted at their start (this callback runs before the terminal's own
      // in the same frame); the rows are read as soon as the terminal changes them.
      const tick = () => {
        if (start) rafs += 1;
        if (!done) requestAnimationFrame(tick);
      };
      let done = false;
      const observer = new MutationObserver(() => {
        if (start && typedCount() >= count) {
          done = true;
          observer.disconnect();
          resolve([performance.now() - start, rafs]);
        }
      });
      observer.observe(document.querySelector('.xterm-rows'),
                       { subtree: true, childList: true, characterData: true });
      requestAnimationFrame(tick);
    }), (n % 15) + 1);
    await page.waitForTimeout(50);
    await page.keyboard.type(digit);
    const [time, rafCount] = await painted;
    times.push(time);
    frames.push(rafCount);
    if (n % 15 === 14) {
      for (let k = 0; k < 15; k++) await page.keyboard.press('Backspace');
      await page.waitForTimeout(200);
    }
  }
  figure(`key to painted screen (median of ${keys})`, median(times).toFixed(1), 'ms');
  figure(`key to painted screen (slowest of ${keys})`, Math.max(...times).toFixed(1), 'ms');
  figure(`frames from key to painted screen (median of ${keys})`, median(frames), 'frames');
  await context.close();
}

await browser.close();
server.close();
fs.rmSync(folder, { recursive: true, force: true });
