// SPDX-License-Identifier: GPL-3.0-or-later
// The page's offline copy: every file of one build in a cache named for the
// build. The page asks for its files with the build's version in their address,
// so an old page never meets a new script; the page itself comes from the
// network whenever there is one, and so does a new build.
'use strict';

var VERSION = '@ZUZU_WEB_VERSION@';
var CACHE = 'zuzu-' + VERSION;
var FILES = [@ZUZU_WEB_FILES@];

self.addEventListener('install', function(event) {
  event.waitUntil(caches.open(CACHE).then(function(cache) {
    return cache.addAll(FILES.map(function(f) { return new Request(f, {cache: 'reload'}); }));
  }).then(function() { return self.skipWaiting(); }));
});

self.addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(n) {
      return n.indexOf('zuzu-') === 0 && n !== CACHE;
    }).map(function(n) { return caches.delete(n); }));
  }).then(function() { return self.clients.claim(); }));
});

function fromNetwork(request, cacheAs) {
  return fetch(request).then(function(response) {
    if (response.ok) {
      var copy = response.clone();
      caches.open(CACHE).then(function(cache) { cache.put(cacheAs || request, copy); });
    }
    return response;
  });
}

self.addEventListener('fetch', function(event) {
  var request = event.request;
  // The page's own files only: a board's answers beside them (its API) are
  // always the board's of this moment.
  if (request.method !== 'GET' || request.url.indexOf(self.registration.scope) !== 0) return;
  if (request.mode === 'navigate') {
    // The newest page when the network answers, the kept one when it does not.
    event.respondWith(fromNetwork(request).catch(function() {
      return caches.match(request, {ignoreSearch: true}).then(function(kept) {
        return kept || caches.match('index.html');
      });
    }));
    return;
  }
  event.respondWith(caches.match(request).then(function(kept) {
    return kept || fromNetwork(request);
  }));
});
