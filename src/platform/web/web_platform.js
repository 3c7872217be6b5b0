// SPDX-License-Identifier: GPL-3.0-or-later
// The page's side of the browser backend (web_platform.cpp): the canvas, the
// text screen, the speaker's tones, IndexedDB, and the hooks a test drives.
mergeInto(LibraryManager.library, {
  $ZuzuWeb__deps: ['$FS', '$IDBFS'],
  $ZuzuWeb: {
    // What window.zuzuTest, when a test sets it before the page loads, reads back.
    test: null,
    image: null,
    audio: null,
    speaker: null,  // the audio worklet's node, once it runs
    audioOffset: null,
    // The renderer plays a change this long after its stamp: enough for the
    // frames of one animation frame, which come in a burst, and for the message
    // to reach the audio thread.
    speakerLatencyMs: 50,
    textColour: '#aaa',
    syncing: false,
    syncAgain: false,

    canvas: function() { return document.getElementById('screen'); },
    text: function() { return document.getElementById('text'); },

    // The page around the game (page.js), when there is one.
    page: function() { return window.zuzuPage || null; },

    // IndexedDB writes are not atomic with the file system's; one sync at a time,
    // and one more when a file changed during it.
    sync: function() {
      if (ZuzuWeb.syncing) { ZuzuWeb.syncAgain = true; return; }
      ZuzuWeb.syncing = true;
      FS.syncfs(false, function(err) {
        ZuzuWeb.syncing = false;
        if (err) console.warn('zuzu: the score files could not be kept: ' + err);
        if (ZuzuWeb.test) ZuzuWeb.test.syncs = (ZuzuWeb.test.syncs || 0) + 1;
        if (ZuzuWeb.syncAgain) { ZuzuWeb.syncAgain = false; ZuzuWeb.sync(); }
      });
    },

    // A page may start sound only after the player has touched a key. The
    // speaker is the desktop's own renderer, zuzu-speaker.wasm, on the audio
    // thread (speaker_worklet.js), at its own 48 kHz: the page plays the very
    // samples the desktop does.
    startAudio: function() {
      var AC = window.AudioContext || window.webkitAudioContext;
      if (!AC) return;
      if (!ZuzuWeb.audio) {
        try {
          ZuzuWeb.audio = new AC({sampleRate: 48000});
        } catch (e) {
          console.warn('zuzu: no sound at 48 kHz: ' + e);
          return;
        }
        var ctx = ZuzuWeb.audio;
        var url = function(file) { return typeof locateFile === 'function' ? locateFile(file) : file; };
        if (!ctx.audioWorklet) {
          console.warn('zuzu: no sound: this browser has no audio worklets');
        } else {
          Promise.all([
            ctx.audioWorklet.addModule(url('speaker_worklet.js')),
            fetch(url('zuzu-speaker.wasm')).then(function(r) {
              if (!r.ok) throw new Error('zuzu-speaker.wasm: ' + r.status);
              return r.arrayBuffer();
            })
          ]).then(function(got) {
            var node = new AudioWorkletNode(ctx, 'zuzu-speaker', {
              numberOfInputs: 0, outputChannelCount: [1],
              processorOptions: {wasm: got[1], volume: 100, model: false,
                                 latencyMs: ZuzuWeb.speakerLatencyMs}});
            node.connect(ctx.destination);
            ZuzuWeb.speaker = node;
            if (ZuzuWeb.test) ZuzuWeb.test.speaker = 'ready';
          }).catch(function(e) { console.warn('zuzu: no sound: ' + e); });
        }
      }
      if (ZuzuWeb.audio.state === 'suspended') ZuzuWeb.audio.resume();
    },
  },

  zuzu_web_load_files__deps: ['$ZuzuWeb'],
  zuzu_web_load_files: function(dir) {
    // A sleeping import is called again when the game wakes: set up only once.
    return Asyncify.handleSleep(function(wakeUp) {
      var path = UTF8ToString(dir);
      ZuzuWeb.test = window.zuzuTest || null;
      window.addEventListener('keydown', ZuzuWeb.startAudio, true);
      // A touch counts as the player's first act when the finger lifts.
      window.addEventListener('pointerup', ZuzuWeb.startAudio, true);
      // A hidden page runs no frames, so a tone would sound until it came back.
      document.addEventListener('visibilitychange', function() {
        if (!ZuzuWeb.audio) return;
        if (document.hidden) ZuzuWeb.audio.suspend();
        else ZuzuWeb.audio.resume();
      });
      FS.mkdir(path);
      FS.mount(IDBFS, {}, path);
      FS.syncfs(true, function(err) {
        if (err) console.warn('zuzu: no score files from earlier visits: ' + err);
        wakeUp();
      });
    });
  },

  zuzu_web_file_replaced__deps: ['$ZuzuWeb'],
  zuzu_web_file_replaced: function() { ZuzuWeb.sync(); },

  zuzu_web_wait_frame__deps: ['$ZuzuWeb'],
  zuzu_web_wait_frame: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      window.requestAnimationFrame(function() { wakeUp(); });
    });
  },

  zuzu_web_present__deps: ['$ZuzuWeb'],
  zuzu_web_present: function(rgba) {
    var c = ZuzuWeb.canvas();
    var ctx = c.getContext('2d');
    if (!ZuzuWeb.image) ZuzuWeb.image = ctx.createImageData(640, 480);
    ZuzuWeb.image.data.set(HEAPU8.subarray(rgba, rgba + 640 * 480 * 4));
    ctx.putImageData(ZuzuWeb.image, 0, 0);
  },

  zuzu_web_graphics__deps: ['$ZuzuWeb'],
  zuzu_web_graphics: function(on) {
    ZuzuWeb.canvas().hidden = !on;
    ZuzuWeb.text().hidden = !!on;
    var page = ZuzuWeb.page();
    if (page && on) page.fit();
  },

  zuzu_web_controls__deps: ['$ZuzuWeb'],
  zuzu_web_controls: function(mode, yes, no) {
    var page = ZuzuWeb.page();
    var names = ['none', 'race', 'menu', 'answer', 'name', 'over'];
    if (page) page.controls(names[mode], yes, no);
  },

  // The page's choices: 0 the language (1 for English), 1 the palette's number.
  zuzu_web_choice__deps: ['$ZuzuWeb'],
  zuzu_web_choice: function(which) {
    var page = ZuzuWeb.page();
    if (!page) return 0;
    return which === 0 ? (page.language() === 'en' ? 1 : 0) : page.palette();
  },

  zuzu_web_typing__deps: ['$ZuzuWeb'],
  zuzu_web_typing: function() {
    var page = ZuzuWeb.page();
    return page && page.typing() ? 1 : 0;
  },

  zuzu_web_fullscreen: function() { return document.fullscreenElement ? 1 : 0; },

  zuzu_web_toggle_fullscreen: function() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.body.requestFullscreen) document.body.requestFullscreen();
  },

  zuzu_web_text_line__deps: ['$ZuzuWeb'],
  zuzu_web_text_line: function(utf8) {
    var line = document.createElement('div');
    line.textContent = UTF8ToString(utf8) || '\u00a0';
    line.style.color = ZuzuWeb.textColour;
    ZuzuWeb.text().appendChild(line);
  },

  zuzu_web_text_colour__deps: ['$ZuzuWeb'],
  zuzu_web_text_colour: function(colour) {
    var css = ['#000', '#00a', '#0a0', '#0aa', '#a00', '#a0a', '#a50', '#aaa',
               '#555', '#55f', '#5f5', '#5ff', '#f55', '#f5f', '#ff5', '#fff'];
    ZuzuWeb.textColour = css[colour];
  },

  zuzu_web_text_clear__deps: ['$ZuzuWeb'],
  zuzu_web_text_clear: function() {
    ZuzuWeb.text().textContent = '';
  },

  // Tones are stamped on the audio clock by their game time, and the renderer
  // plays each its latency later, so that a 3 ms engine tick sounds for 3 ms
  // although the game runs its frames in bursts. The two clocks are matched
  // again when a change would come too late or far too early.
  zuzu_web_tone__deps: ['$ZuzuWeb'],
  zuzu_web_tone: function(hz, gameMs) {
    if (ZuzuWeb.test) (ZuzuWeb.test.tones = ZuzuWeb.test.tones || []).push([hz, gameMs]);
    var ctx = ZuzuWeb.audio;
    if (ZuzuWeb.test) ZuzuWeb.test.audio = ctx ? ctx.state : 'none';
    // Until the speaker has loaded, a change is not heard.
    if (ctx && !ZuzuWeb.speaker && ZuzuWeb.test)
      ZuzuWeb.test.unheard = (ZuzuWeb.test.unheard || 0) + 1;
    if (!ctx || !ZuzuWeb.speaker) return;
    var now = ctx.currentTime * 1000;
    var t = ZuzuWeb.audioOffset === null ? -Infinity : gameMs + ZuzuWeb.audioOffset;
    if (t < now - ZuzuWeb.speakerLatencyMs / 2 || t > now + 200) {
      ZuzuWeb.audioOffset = now - gameMs;
      t = now;
    }
    ZuzuWeb.speaker.port.postMessage([[Math.round(t * 1e6), hz]]);
    if (ZuzuWeb.test) ZuzuWeb.test.posted = (ZuzuWeb.test.posted || 0) + 1;
  },

  zuzu_web_race__deps: ['$ZuzuWeb'],
  zuzu_web_race: function(started, clock, frames, meanFrameUs) {
    if (!ZuzuWeb.test) return;
    var races = ZuzuWeb.test.races = ZuzuWeb.test.races || [];
    if (started) {
      ZuzuWeb.test.bytes = [];
      races.push({clock: clock, frames: 0, meanFrameUs: 0, done: false});
      if (ZuzuWeb.test.script) ZuzuWeb.test.script.next = 0;
    }
    else Object.assign(races[races.length - 1], {frames: frames, meanFrameUs: meanFrameUs, done: true});
  },

  zuzu_web_wall_clock_ms: function() { return Date.now(); },

  zuzu_web_test_active__deps: ['$ZuzuWeb'],
  zuzu_web_test_active: function() { return ZuzuWeb.test ? 1 : 0; },

  // A test may ask for pauses that do not wait: races as fast as the machine runs them.
  zuzu_web_test_fast__deps: ['$ZuzuWeb'],
  zuzu_web_test_fast: function() { return ZuzuWeb.test.fast ? 1 : 0; },

  zuzu_web_test_state__deps: ['$ZuzuWeb'],
  zuzu_web_test_state: function(readKeys, waiting, pauses, held) {
    Object.assign(ZuzuWeb.test, {readKeys: readKeys, waiting: !!waiting, pauses: pauses, held: held});
  },

  zuzu_web_test_hold__deps: ['$ZuzuWeb'],
  // Held at the start of a pause the test names, or at a race's frame.
  zuzu_web_test_hold: function(pause) {
    var t = ZuzuWeb.test;
    if (t.holdAtFrame && t.frame === t.holdAtFrame) return 1;
    return (t.holdAt || []).indexOf(pause) >= 0 ? 1 : 0;
  },

  // The key script of a race: [frame, byte] pairs in order, given at the start
  // of that frame's pause, as the keyboard of the native twin gave them.
  zuzu_web_test_script_byte__deps: ['$ZuzuWeb'],
  zuzu_web_test_script_byte: function(frame) {
    ZuzuWeb.test.frame = frame;
    var s = ZuzuWeb.test.script;
    if (!s) return -1;
    s.next = s.next || 0;
    if (s.next < s.length && s[s.next][0] <= frame) return s[s.next++][1];
    return -1;
  },

  // Every byte the race's handler was given, with the frame it came in.
  zuzu_web_test_byte__deps: ['$ZuzuWeb'],
  zuzu_web_test_byte: function(frame, b) {
    (ZuzuWeb.test.bytes = ZuzuWeb.test.bytes || []).push([frame, b]);
  },

  zuzu_web_test_reading__deps: ['$ZuzuWeb'],
  zuzu_web_test_reading: function(h, m, s, hh) {
    (ZuzuWeb.test.readings = ZuzuWeb.test.readings || []).push([h, m, s, hh]);
  },

  zuzu_web_test_race_clock__deps: ['$ZuzuWeb'],
  zuzu_web_test_race_clock: function() {
    var c = ZuzuWeb.test.raceClock;
    return typeof c === 'number' ? c : -1;
  },
});
