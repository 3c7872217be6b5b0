// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a replay the page did not record, in a worker of its own: the
// race runs again in a second instance of the game (zuzu-check), never in the
// one the player is using. Asked {id, replay, course} (the replay file and its
// course's file, as bytes), it answers {id, ok, sentence}.
'use strict';

// This worker's address carries the build's version; so do the files it loads.
var version = self.location.search;
importScripts('zuzu-check.js' + version);

var module = null;

function instance() {
  if (!module)
    module = ZuzuCheck({locateFile: function(path, prefix) { return prefix + path + version; }});
  return module;
}

self.onmessage = function(e) {
  var ask = e.data;
  instance().then(function(m) {
    var replay = new Uint8Array(ask.replay), course = new Uint8Array(ask.course);
    var at = m._zuzu_check_buffer(replay.length + course.length);
    m.HEAPU8.set(replay, at);
    m.HEAPU8.set(course, at + replay.length);
    var why = m.UTF8ToString(m._zuzu_check(replay.length));
    self.postMessage({id: ask.id, ok: why === '', sentence: why});
  }).catch(function() {
    // A race that could not be run at all: a fresh instance for the next.
    module = null;
    self.postMessage({id: ask.id, ok: false, sentence: 'the race could not be run again'});
  });
};
