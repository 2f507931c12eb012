// A stand-in for dipolo.js in the page's own tests where the WebAssembly build is not at hand:
// createDipolo as the page calls it, with a screen of its own (a box, blocks, a prompt that
// echoes what is typed, a blinking line), a printer job for the answer "p", the end with
// status 0 for "q" and 130 for Ctrl+C. It checks the page's side only, never the program.
'use strict';
self.createDipolo = function createDipolo(options) {
  const host = options.dipoloHost;
  const out = (text) => host.write(new TextEncoder().encode(text));
  let line = '';
  let shown = true;
  const blink = setInterval(() => {
    shown = !shown;
    out('\x1b7\x1b[24;1H\x1b[0;92;44m' + (shown ? '¿Otro cálculo? (1 = sí, 2 = no)' : ' '.repeat(31)) +
        '\x1b[0m\x1b8');
  }, 267);
  out('\x1b[2J\x1b[H\x1b[0;97;44m╔' + '═'.repeat(78) + '╗\r\n║' + ' LANG ' + options.dipoloEnv.LANG +
      ' '.repeat(72 - options.dipoloEnv.LANG.length) + '║\r\n╚' + '═'.repeat(78) + '╝\x1b[0m\r\n' +
      '█▓▒░ ┌─┬─┐ │ │ │ └─┴─┘\r\n\x1b[5;1HENTRE 0 PARA DATOS ? ');
  function answer() {
    if (line === '\x03') {
      out('*Break*\r\nHit any key to return to system');
      host.readInput(-1).then(() => {
        line = 'q3';
        answer();
      });
      return;
    }
    if (line === 'q' || line === 'q3') {
      clearInterval(blink);
      out('\x1b[0m\r\n');
      host.exit(line === 'q' ? 0 : 130);
      return;
    }
    if (line === 'p') {
      const utf8 = new TextEncoder().encode('Dipolo 40 m\r\n═══ Ω ±\r\n\f');
      host.printerJob({ port: 1, fileName: 'Dipolo_40_m.txt', utf8,
                        cp437: Uint8Array.of(68, 13, 10, 0xcd, 0xea, 0xf1, 13, 10, 12),
                        ascii: Uint8Array.of(68, 13, 10, 61, 79, 43, 13, 10, 12) });
    }
    line = '';
    out('\x1b[6;1H\x1b[2K' + JSON.stringify(host.size()) + '\x1b[5;22H\x1b[K');
    wait();
  }
  function wait() {
    host.readInput(-1).then((bytes) => {
      for (const byte of bytes) {
        if (byte === 3) {
          line = '\x03';
          answer();
          return;
        }
        if (byte === 13) {
          answer();
          return;
        }
        line += String.fromCharCode(byte);
        out(String.fromCharCode(byte));
      }
      wait();
    });
  }
  wait();
  return Promise.resolve({});
};
