// The service worker of dipolo's page: it keeps every file of the page, so that a page opened
// once runs again without a network. Each file comes from the network while there is one (and
// the kept copy is brought up to date), and from the kept copy when there is none.
'use strict';

const CACHE = 'dipolo-page';
const FILES = [
  './', 'index.html', 'page.js', 'page.css', 'words.js', 'xterm.js', 'xterm.css',
  'dipolo.js', 'dipolo.wasm', 'manifest.webmanifest', 'icon.svg', 'icon-192.png',
  'icon-512.png', 'dipolo-mono.woff2', 'dipolo-mono.LICENSE',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    Promise.all(FILES.map((file) => cache.add(new Request(file, { cache: 'reload' }))
      .catch(() => undefined)))).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
    }
    return response;
  }).catch(() => caches.open(CACHE).then((cache) =>
    cache.match(request, { ignoreSearch: true }).then((kept) => kept || Response.error()))));
});
