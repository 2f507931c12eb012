// Before the program starts: a run that ends by returning from main (the answer to --help or
// --version) tells the host its status as every other ending does (platform/web/host.cpp); what
// the C library would print goes to the host's standard output and error.
Module['onExit'] = function (status) {
  if (Module.dipoloEnded) return;
  Module.dipoloEnded = true;
  const host = Module['dipoloHost'];
  if (host && typeof host.exit === 'function') host.exit(status);
};
Module['print'] = function (text) {
  const host = Module['dipoloHost'];
  if (host && typeof host.stdout === 'function') host.stdout(new TextEncoder().encode(text + '\n'));
};
Module['printErr'] = function (text) {
  const host = Module['dipoloHost'];
  if (host && typeof host.stderr === 'function') host.stderr(new TextEncoder().encode(text + '\n'));
};
// A text for the program: its UTF-8 bytes in memory the program frees, their length written at
// `length` (an int's address); 0 for no text.
Module['dipoloText'] = function (text, length) {
  if (text === undefined || text === null || text === '') return 0;
  text = String(text);
  const size = lengthBytesUTF8(text) + 1;
  const room = _malloc(size);
  stringToUTF8(text, room, size);
  HEAP32[length >> 2] = size - 1;
  return room;
};
