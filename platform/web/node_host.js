// dipolo under node: the web build's dipolo.wasm as a command, for piped runs (the cross
// comparison with the Linux build, the piped end-to-end tests). The host object of the page's
// contract (platform/web/README.md) without a terminal:
//   - the answers are this process's standard input (readInput; null at its end);
//   - standard output and standard error are this process's;
//   - the environment is this process's (dipoloEnv);
//   - printer n's jobs are appended to the file DIPOLO_LPTn names, in the printers' character set
//     (DIPOLO_PRINTER_CHARSET, as the job says it); with no file named, or a print command
//     (|command) named, the printer is not available;
//   - the run's status is this process's exit status.
'use strict';
const fs = require('fs');
const path = require('path');

const createDipolo = require(path.join(__dirname, 'dipolo.js'));

// A system error in the words the C library gives it ("ENOSPC: no space left on device, write"
// from node: "No space left on device").
function systemWords(error) {
  const words = String(error.message).replace(/^[A-Z0-9]+: /, '').replace(/, [a-z]+( '.*')?$/, '');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

// Every byte to a descriptor, waiting while a pipe is full: '' when all were written, else the
// error's code ('ENOSPC', 'EPIPE' ...).
// A pipe that is full (EAGAIN) is waited on a little, not asked again at once.
const pause = new Int32Array(new SharedArrayBuffer(4));
function writeAll(fd, bytes) {
  let done = 0;
  while (done < bytes.length) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') return error.code || 'EIO';
      Atomics.wait(pause, 0, 0, 5);
    }
  }
  return '';
}

let queued = [];
let inputEnded = false;
let wake = null;
process.stdin.on('data', (chunk) => {
  queued.push(chunk);
  if (wake) wake();
});
const endInput = () => {
  inputEnded = true;
  if (wake) wake();
};
process.stdin.on('end', endInput);
process.stdin.on('error', endInput);

function takeQueued() {
  const bytes = new Uint8Array(Buffer.concat(queued));
  queued = [];
  return bytes;
}

const host = {
  terminal: false,
  write() {},
  size() {
    return { cols: 80, rows: 25 };
  },
  readInput(timeoutMs) {
    return new Promise((resolve) => {
      if (queued.length) return resolve(takeQueued());
      if (inputEnded) return resolve(null);
      let timer = null;
      wake = () => {
        wake = null;
        if (timer !== null) clearTimeout(timer);
        resolve(queued.length ? takeQueued() : null);
      };
      if (timeoutMs >= 0) {
        timer = setTimeout(() => {
          wake = null;
          resolve(new Uint8Array(0));
        }, timeoutMs);
      }
    });
  },
  // A printer is its file, which must be there to append to (or can be made) when a channel to
  // it is opened. A print command (|command) is not run here, and never taken for a file's name.
  printerProblem(port) {
    const name = process.env['DIPOLO_LPT' + port];
    if (!name) return 'no file is named for this printer (DIPOLO_LPT' + port + ' names its file)';
    if (name.startsWith('|')) {
      return name + ': the web build runs no print command (DIPOLO_LPT' + port + ' names a file)';
    }
    try {
      // A FIFO is opened without waiting, as on Linux: with no program reading it, it is not
      // there to print on.
      let fifo = false;
      try {
        fifo = fs.statSync(name).isFIFO();
      } catch (error) {}
      const flags = fifo ? fs.constants.O_WRONLY | fs.constants.O_NONBLOCK : 'a';
      fs.closeSync(fs.openSync(name, flags));
    } catch (error) {
      const reason = error.code === 'ENXIO' ? ' (no program is reading the FIFO)' : '';
      return name + ': ' + systemWords(error) + reason;
    }
    return '';
  },
  // The job added to its file; a write that fails is said back as "CODE\ttext", so that the
  // run ends as Linux's does for that error (/dev/full: Out of paper).
  printerJob(job) {
    const name = process.env['DIPOLO_LPT' + job.port];
    const bytes = job.charset === 'UTF-8' ? job.utf8 : job.charset === 'ASCII' ? job.ascii : job.cp437;
    try {
      fs.appendFileSync(name, bytes);
    } catch (error) {
      return (error.code || 'EIO') + '\t' + name + ': ' + systemWords(error);
    }
    return '';
  },
  stdout(bytes) {
    return writeAll(1, bytes);
  },
  stderr(bytes) {
    writeAll(2, bytes);
  },
  exit(status) {
    process.exit(status);
  },
};

createDipolo({
  dipoloHost: host,
  dipoloEnv: Object.assign({}, process.env),
  arguments: process.argv.slice(2),
  wasmBinary: fs.readFileSync(path.join(__dirname, 'dipolo.wasm')),
}).catch((error) => {
  writeAll(2, Buffer.from('dipolo: ' + String(error && error.message ? error.message : error) + '\n'));
  process.exit(1);
});
