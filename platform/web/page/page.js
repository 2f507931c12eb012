// The page of dipolo: a terminal (xterm.js) that runs the program (dipolo.js and dipolo.wasm,
// started with createDipolo), the list of its printer jobs, the page's own words in the
// browser's language, and the service worker that keeps the page for use without a network.
//
// The program's host is the object made by makeHost: the page gives the program the terminal's
// size, its output and what is typed, and hears of each printer job and of the end of the run.
'use strict';

(function () {
  // The page's words: the English text is the key, words.js (made from po/LANG.po) gives each
  // language's translation.
  const catalogues = self.dipoloWords || {};
  const language = pickLanguage(navigator.languages || [navigator.language || 'en']);
  const catalogue = catalogues[language.code] || {};
  function _(text) {
    return catalogue[text] || text;
  }

  // The first of the browser's languages that the page has words for (English needs none).
  function pickLanguage(tags) {
    for (const tag of tags) {
      const match = /^([a-z]{2,3})(?:-([A-Za-z]{2}))?\b/.exec(String(tag));
      if (!match) continue;
      const code = match[1].toLowerCase();
      if (code === 'en' || catalogues[code]) {
        const region = match[2] ? match[2].toUpperCase() : (code === 'en' ? 'US' : code.toUpperCase());
        return { code, locale: code + '_' + region + '.UTF-8' };
      }
    }
    return { code: 'en', locale: 'en_US.UTF-8' };
  }

  const element = (id) => document.getElementById(id);
  document.documentElement.lang = language.code;
  document.title = _('dipolo, the dipole calculator');
  element('title').textContent = _('dipolo, the dipole calculator');
  element('jobs-title').textContent = _('Printed reports');
  element('charset-label').textContent = _('Character set of a download: ');
  element('again').textContent = _('Start again');

  function needs(sentence) {
    const box = element('needs');
    box.textContent = sentence;
    box.hidden = false;
    element('screen').hidden = true;
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    needs(_('This page needs a browser that runs WebAssembly, which this one does not: open ' +
            'it in a current Chrome, Firefox, Safari or Edge.'));
    return;
  }
  if (typeof self.Terminal !== 'function' || typeof self.createDipolo !== 'function') {
    cannotLoad();
    return;
  }

  // The PC's sixteen colours, in the ANSI order the terminal numbers them.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa', cursorAccent: '#000000',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const FONT = '"dipolo mono", "DejaVu Sans Mono", monospace';
  // Below this size (in CSS pixels, to the nearest whole pixel a column) the screen is hard to
  // read: the terminal then keeps the size and shows fewer rows and columns, and the program's
  // window follows the cursor.
  const SMALLEST_FONT = 12;
  const terminal = new self.Terminal({
    cols: 80, rows: 25, fontFamily: FONT, fontSize: 16, lineHeight: 1, letterSpacing: 0,
    scrollback: 0, theme, drawBoldTextInBrightColors: false, minimumContrastRatio: 1,
    allowTransparency: false, cursorStyle: 'block', cursorBlink: false,
  });
  const screen = element('screen');
  self.dipoloTerminal = terminal; // for the page's tests

  // The screen at the largest font that shows 25 rows of 80 columns in the room the page has.
  function fit() {
    const place = screen.getBoundingClientRect();
    const width = Math.max(document.documentElement.clientWidth - place.left - 8, 100);
    const height = Math.max(window.innerHeight - place.top - 8, 100);
    const cellAt = (size) => {
      if (terminal.options.fontSize !== size) terminal.options.fontSize = size;
      const cells = screen.querySelector('.xterm-screen').getBoundingClientRect();
      return { width: cells.width / terminal.cols, height: cells.height / terminal.rows };
    };
    // The terminal is resized only when its rows or columns change: the program keeps its
    // screen in the terminal, and reads the size at every wait to redraw it when it changes.
    let cols = 80;
    let rows = 25;
    // The cells at the present size tell the size that fits (a cell grows with the font),
    // which one more measure confirms, or the font shrinks by a pixel a column until it fits.
    const now = terminal.options.fontSize;
    let cell = cellAt(now);
    // A column is a whole number of the screen's pixels, so that the glyphs of lines and
    // blocks meet on pixel edges with no seam between them.
    const steps = (cell.width / now) * (window.devicePixelRatio || 1); // pixels per font size
    const snapped = (size) => Math.floor(size * steps + 1e-6) / steps;
    const smallest = Math.round(SMALLEST_FONT * steps) / steps;
    let size = snapped(now * Math.min(width / (cell.width * cols), height / (cell.height * rows)));
    // The terminal measures its font to a fraction of a pixel: the size is set once more
    // where that gives a column that is not a whole number of pixels.
    const whole = () => {
      cell = cellAt(size);
      const pixels = cell.width * (window.devicePixelRatio || 1);
      if (Math.abs(pixels - Math.round(pixels)) > 0.01) {
        size *= Math.round(pixels) / pixels;
        cell = cellAt(size);
      }
    };
    if (size < smallest) {
      size = smallest;
      whole();
      cols = Math.max(1, Math.min(80, Math.floor(width / cell.width)));
      rows = Math.max(1, Math.min(25, Math.floor(height / cell.height)));
    } else {
      whole();
      while (size > smallest &&
             (cell.width * cols > width + 0.5 || cell.height * rows > height + 0.5)) {
        size = (Math.round(size * steps) - 1) / steps;
        whole();
      }
    }
    if (terminal.cols !== cols || terminal.rows !== rows) terminal.resize(cols, rows);
  }
  let fitting = 0;
  window.addEventListener('resize', () => {
    cancelAnimationFrame(fitting);
    fitting = requestAnimationFrame(fit);
  });

  // What is typed, as UTF-8, until the program reads it.
  const encoder = new TextEncoder();
  let typed = [];
  let reader = null;
  function take() {
    const length = typed.reduce((sum, part) => sum + part.length, 0);
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of typed) {
      bytes.set(part, at);
      at += part.length;
    }
    typed = [];
    return bytes;
  }
  function type(bytes) {
    typed.push(bytes);
    if (reader) {
      const waiting = reader;
      reader = null;
      waiting(take());
    }
  }
  terminal.onData((text) => type(encoder.encode(text)));
  terminal.onBinary((text) => type(Uint8Array.from(text, (c) => c.charCodeAt(0) & 255)));
  // Ctrl+Break is the break, as Ctrl+C is: the terminal sends nothing for it by itself.
  terminal.attachCustomKeyEventHandler((event) => {
    if (event.type === 'keydown' && (event.key === 'Cancel' || (event.ctrlKey && event.code === 'Pause'))) {
      event.preventDefault();
      type(Uint8Array.of(3));
      return false;
    }
    return true;
  });

  // A terminal turns a line feed into a new line of its own.
  function asLines(bytes) {
    const out = [];
    for (const byte of bytes) {
      if (byte === 10) out.push(13);
      out.push(byte);
    }
    return Uint8Array.from(out);
  }

  // The program, compiled once for every run of the visit.
  let compiled = null;
  function program() {
    if (!compiled) {
      const bytes = () => fetch('dipolo.wasm').then((response) => {
        if (!response.ok) throw new Error('dipolo.wasm: HTTP ' + response.status);
        return response.arrayBuffer();
      }).then((buffer) => WebAssembly.compile(buffer));
      // index.html has begun it, streaming, which needs the server to say application/wasm;
      // elsewhere the bytes are compiled.
      compiled = self.dipoloProgram ? self.dipoloProgram.catch(bytes) : bytes();
      compiled.catch(() => undefined);
    }
    return compiled;
  }
  if (location.protocol !== 'file:') program();

  let runs = 0;
  function makeHost(run) {
    const current = () => run === runs;
    return {
      terminal: true,
      write(bytes) {
        if (current()) terminal.write(bytes);
      },
      size() {
        return { cols: terminal.cols, rows: terminal.rows };
      },
      readInput(timeoutMs) {
        return new Promise((resolve) => {
          if (!current()) return; // a run given up waits for ever
          if (typed.length) {
            resolve(take());
            return;
          }
          let timer = 0;
          const done = (bytes) => {
            clearTimeout(timer);
            resolve(bytes);
          };
          reader = done;
          if (timeoutMs >= 0) {
            timer = setTimeout(() => {
              if (reader === done) reader = null;
              resolve(new Uint8Array(0));
            }, timeoutMs);
          }
        });
      },
      printerJob(job) {
        if (current()) addJob(job);
      },
      stderr(bytes) {
        if (current()) terminal.write(asLines(bytes));
      },
      stdout(bytes) {
        if (current()) terminal.write(asLines(bytes));
      },
      exit(status) {
        if (current()) ended(status);
      },
    };
  }

  function start() {
    runs += 1;
    typed = [];
    reader = null;
    element('ended').hidden = true;
    terminal.reset();
    fit();
    terminal.focus();
    const failed = (error) => {
      console.error(error);
      cannotLoad();
    };
    self.createDipolo({
      dipoloHost: makeHost(runs),
      arguments: [],
      dipoloEnv: { LANG: language.locale, DIPOLO_PRINTER_CHARSET: 'UTF-8' },
      instantiateWasm(imports, receive) {
        program().then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance), failed);
        return {};
      },
    }).catch(failed);
  }

  function ended(status) {
    element('ended-text').textContent = _('dipolo has ended with status %s.').replace('%s', String(status));
    element('ended').hidden = false;
    document.body.dataset.status = String(status);
    element('again').focus();
  }
  element('again').addEventListener('click', start);

  function cannotLoad() {
    if (location.protocol === 'file:') {
      needs(_('This page was opened as a file, and the browser does not let a file load the ' +
              'program (dipolo.wasm). Serve the page\'s folder with any web server and open it ' +
              'from there: for example run "python3 -m http.server" in the folder and open ' +
              'http://localhost:8000/.'));
    } else {
      needs(_('The program (dipolo.wasm) could not be loaded. Check the connection and load ' +
              'the page again.'));
    }
  }

  // The printer jobs, newest last; a download is in the character set chosen on the page.
  const charset = element('charset');
  try {
    charset.value = localStorage.getItem('dipolo-charset') || 'utf8';
  } catch (error) { /* no storage: UTF-8 */ }
  if (!charset.value) charset.value = 'utf8';
  charset.addEventListener('change', () => {
    try {
      localStorage.setItem('dipolo-charset', charset.value);
    } catch (error) { /* the setting lasts for this visit only */ }
  });

  function addJob(job) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'job-name';
    name.textContent = 'LPT' + job.port + ': ' + job.fileName;
    const download = document.createElement('button');
    download.type = 'button';
    download.className = 'download';
    download.textContent = _('Download');
    download.addEventListener('click', () => downloadJob(job));
    const print = document.createElement('button');
    print.type = 'button';
    print.className = 'print';
    print.textContent = _('Print');
    print.addEventListener('click', () => printJob(job));
    item.append(name, ' ', download, ' ', print);
    element('jobs').append(item);
    element('printer').hidden = false;
  }

  function downloadJob(job) {
    const set = charset.value in job ? charset.value : 'utf8';
    const type = set === 'utf8' ? 'text/plain;charset=utf-8' : 'text/plain';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([job[set]], { type }));
    link.download = job.fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    if (element('ended').hidden) terminal.focus(); // the keys go back to a run that goes on
  }

  // The browser's print of a report: its text in a monospaced page of its own; a form feed
  // starts a new sheet.
  function printJob(job) {
    let frame = element('print-frame');
    if (frame) frame.remove();
    frame = document.createElement('iframe');
    frame.id = 'print-frame';
    frame.title = job.fileName;
    document.body.append(frame);
    const sheet = frame.contentDocument;
    sheet.open();
    sheet.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title></title><style>' +
                '@page { margin: 15mm; } body { margin: 0; } ' +
                'pre { font: 10pt/1.25 "DejaVu Sans Mono", "Courier New", monospace; ' +
                'margin: 0; white-space: pre; break-after: page; } ' +
                'pre:last-child { break-after: auto; }</style></head><body></body></html>');
    sheet.close();
    sheet.title = job.fileName;
    const text = new TextDecoder('utf-8').decode(job.utf8).replace(/\r\n?/g, '\n');
    for (const page of text.split('\f')) {
      if (!page.trim() && sheet.body.childElementCount) continue;
      const pre = sheet.createElement('pre');
      pre.textContent = page;
      sheet.body.append(pre);
    }
    frame.contentWindow.focus();
    frame.contentWindow.print();
    if (element('ended').hidden) terminal.focus();
  }

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch((error) => console.warn(error));
  }

  // The terminal measures its cells in the screen's font once that has come (it is small and
  // asked for first), or in a fallback font if it has not come within a second.
  const font = document.fonts && document.fonts.load
    ? Promise.race([document.fonts.load('16px "dipolo mono"'),
                    new Promise((resolve) => setTimeout(resolve, 1000))]).catch(() => undefined)
    : Promise.resolve();
  font.then(() => {
    terminal.open(screen);
    start();
  });
})();
