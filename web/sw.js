// Lets the game start without a network: the page and the game's files are kept when the
// service worker is installed, and each song's sound files as they are first played (so the
// songs played before stay playable offline). The service's own answers are never cached.
const BUILD = '__TILEFALL_BUILD__';
const SHELL_CACHE = 'tilefall-shell-' + BUILD;
const SOUND_CACHE = 'tilefall-sounds';
const SHELL = [/*TILEFALL_SHELL*/];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(SHELL_CACHE).then((c) => c.addAll(SHELL)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('tilefall-shell-') && k !== SHELL_CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

function IsServiceRoute(path) {
  return path.startsWith('/v1/') || path === '/healthz' || path === '/metrics' || path === '/verify';
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || IsServiceRoute(url.pathname)) return;
  const scope = new URL(self.registration.scope).pathname;
  const path = url.pathname.startsWith(scope) ? url.pathname.slice(scope.length) : url.pathname;
  if (path === '' || path === 'index.html') {
    // The page itself: the newest when the service answers, the kept one when it does not.
    event.respondWith(
      fetch(request)
        .then((r) => {
          if (r.ok) caches.open(SHELL_CACHE).then((c) => c.put('index.html', r.clone()));
          return r;
        })
        .catch(() => caches.match('index.html', { cacheName: SHELL_CACHE })),
    );
    return;
  }
  if (path.startsWith('assets/')) {
    event.respondWith(
      caches.open(SOUND_CACHE).then(async (c) => {
        const kept = (await c.match(request)) || (await caches.match(request, { cacheName: SHELL_CACHE }));
        if (kept) return kept;
        const r = await fetch(request);
        if (r.ok && r.status === 200) c.put(request, r.clone());
        return r;
      }),
    );
    return;
  }
  event.respondWith(caches.match(request, { ignoreSearch: true }).then((kept) => kept || fetch(request)));
});
