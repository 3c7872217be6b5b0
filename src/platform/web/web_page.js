// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the game: the picture's scale, the touch controls and the
// hint line. The game's side (web_platform.js) says which controls its screen
// asks for; every control sends the keys a keyboard would, through the game.
(function() {
  'use strict';

  var page = window.zuzuPage = {mode: 'none'};

  // The browser's storage, where it has one (a private window may refuse it).
  page.stored = function(name, value) {
    try {
      if (value === undefined) return window.localStorage.getItem('zuzu.' + name);
      window.localStorage.setItem('zuzu.' + name, value);
    } catch (e) {
      return null;
    }
    return value;
  };

  function $(id) { return document.getElementById(id); }

  // --- scale ---

  // Whole steps of the device's pixels wherever one of at least 2 fits; else, or
  // when the player chose it, as large as fits, still in whole device pixels so
  // that every pixel of the picture stays a sharp, square block.
  page.scaleChoice = function() {
    var s = page.stored('scale');
    return s === 'whole' || s === 'fit' ? s : null;
  };

  page.fit = function() {
    var stage = $('stage'), c = $('screen');
    if (!stage || !c) return;
    var dpr = window.devicePixelRatio || 1;
    var box = stage.getBoundingClientRect();
    var w = Math.floor(box.width * dpr), h = Math.floor(box.height * dpr);
    var whole = Math.floor(Math.min(w / 640, h / 480));
    var mode = page.scaleChoice() || (whole >= 2 ? 'whole' : 'fit');
    var devW;
    if (mode === 'whole') devW = 640 * Math.max(1, whole);
    else devW = Math.max(4, Math.floor(Math.min(w, h * 4 / 3) / 4) * 4);
    var devH = devW * 3 / 4;
    c.style.width = devW / dpr + 'px';
    c.style.height = devH / dpr + 'px';
    // Centred on the device's pixel grid.
    c.style.left = Math.floor(Math.max(0, w - devW) / 2) / dpr + 'px';
    c.style.top = Math.floor(Math.max(0, h - devH) / 2) / dpr + 'px';
    page.scale = {mode: mode, devW: devW};
    var radio = document.querySelector('input[name=scale][value=' + mode + ']');
    if (radio) radio.checked = true;
  };

  function watchScale() {
    var radios = document.querySelectorAll('input[name=scale]');
    for (var i = 0; i < radios.length; ++i)
      radios[i].addEventListener('change', function(e) {
        page.stored('scale', e.target.value);
        page.fit();
      });
    window.addEventListener('resize', page.fit);
    if (window.ResizeObserver) new ResizeObserver(page.fit).observe($('stage'));
    page.fit();
  }

  // --- language and colours ---

  // The game reads both when it starts (web_platform.js); a new language starts
  // it again, since a screen half drawn in one language is erased in the other.
  page.PALETTES = ['original', 'deuteranopia', 'protanopia', 'tritanopia', 'contrast'];

  page.language = function() {
    return page.stored('language') === 'en' ? 'en' : 'fi';
  };

  page.palette = function() {
    return Math.max(0, page.PALETTES.indexOf(page.stored('palette')));
  };

  function watchChoices() {
    var radio = document.querySelector('input[name=language][value=' + page.language() + ']');
    if (radio) radio.checked = true;
    document.querySelectorAll('input[name=language]').forEach(function(r) {
      r.addEventListener('change', function(e) {
        page.stored('language', e.target.value);
        location.reload();
      });
    });
    var select = $('palette');
    if (!select) return;
    select.value = page.PALETTES[page.palette()];
    select.addEventListener('change', function() {
      page.stored('palette', select.value);
      if (window.Module && Module.calledRun)
        Module.ccall('zuzu_web_palette', null, ['number'], [page.palette()]);
    });
  }

  // --- replays ---

  // The page records every race (window.zuzuLastRace, web_main.cpp); the file of
  // the last one is offered only to a player who asked for replays, as the
  // desktop writes last.rpl only with replays = on.
  var lastRaceUrl = null;

  function hundredthsText(h) {
    return Math.floor(h / 100) + '.' + String(h % 100).padStart(2, '0') + ' s';
  }

  page.showLastRace = function() {
    var box = $('last-race'), a = $('last-race-file'), race = window.zuzuLastRace;
    if (!box || !a) return;
    if (lastRaceUrl) URL.revokeObjectURL(lastRaceUrl);
    lastRaceUrl = null;
    box.hidden = !(race && page.stored('replays') === 'on');
    if (box.hidden) return;
    lastRaceUrl = URL.createObjectURL(new Blob([race.bytes], {type: 'application/octet-stream'}));
    a.href = lastRaceUrl;
    a.textContent = 'Save the last race, on ' + race.title + ' (' +
        (race.bestLap > 0 ? 'best lap ' + hundredthsText(race.bestLap) : 'no lap') + ')';
  };

  function watchReplays() {
    var box = $('replays');
    if (!box) return;
    box.checked = page.stored('replays') === 'on';
    box.addEventListener('change', function() {
      page.stored('replays', box.checked ? 'on' : 'off');
      page.showLastRace();
    });
    window.addEventListener('zuzu-last-race', page.showLastRace);
  }

  // --- touch ---

  // What the answer letters mean, for the buttons' labels.
  var ANSWERS = {k: 'K: yes, with sound', e: 'E: no sound', c: 'C: race again',
                 q: 'Q: back to the menu', y: 'Y: yes, with sound', n: 'N: no sound',
                 r: 'R: race again'};

  function key(code, press, text) {
    if (!window.Module || !Module.calledRun) return;
    Module.ccall('zuzu_web_key', null, ['string', 'number', 'number'],
                 [code, press ? 1 : 0, text ? text.codePointAt(0) : 0]);
  }

  // One finger per button, so that steering and a pedal are held at once.
  var held = new Map();  // pointerId -> button

  function release(id) {
    var b = held.get(id);
    if (!b) return;
    held.delete(id);
    var still = false;
    held.forEach(function(other) { still = still || other === b; });
    if (still) return;
    b.classList.remove('held');
    key(b.dataset.code, false, b.dataset.text);
  }

  function releaseAll() {
    Array.from(held.keys()).forEach(release);
  }

  function answerLetter(b) {
    return b.dataset.answer === 'yes' ? page.yes : page.no;
  }

  function watchButtons() {
    var buttons = document.querySelectorAll('.controls button[data-modes]');
    buttons.forEach(function(b) {
      b.tabIndex = -1;  // the keyboard has its own keys
      b.addEventListener('pointerdown', function(e) {
        e.preventDefault();
        if (b.dataset.answer) {
          var letter = answerLetter(b);
          if (letter) key('Key' + letter.toUpperCase(), true, letter);
          if (letter) key('Key' + letter.toUpperCase(), false, letter);
          return;
        }
        if (held.has(e.pointerId)) release(e.pointerId);
        var already = false;
        held.forEach(function(other) { already = already || other === b; });
        held.set(e.pointerId, b);
        try { b.setPointerCapture(e.pointerId); } catch (err) { /* a mouse's */ }
        if (already) return;
        b.classList.add('held');
        key(b.dataset.code, true, b.dataset.text);
      });
      ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(type) {
        b.addEventListener(type, function(e) { release(e.pointerId); });
      });
      b.addEventListener('contextmenu', function(e) { e.preventDefault(); });
    });
  }

  // The name is typed on the phone's own keyboard: the field's changes go to the
  // game as the keys that make them.
  var typed = '';
  function watchName() {
    var field = $('name');
    field.addEventListener('input', function() {
      var now = field.value, same = 0;
      while (same < typed.length && same < now.length && typed[same] === now[same]) ++same;
      for (var i = typed.length; i > same; --i) {
        key('Backspace', true);
        key('Backspace', false);
      }
      Array.from(now.slice(same)).forEach(function(ch) {
        key('', true, ch);
        key('', false, ch);
      });
      typed = now;
    });
    $('name-form').addEventListener('submit', function(e) {
      e.preventDefault();
      key('Enter', true);
      key('Enter', false);
    });
  }

  // True while the page's own field takes the keyboard's keys.
  page.typing = function() {
    return document.activeElement === $('name');
  };

  function showTouch() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    page.fit();
  }

  // mode: none (no key asked), race, menu, answer (yes and no letters), name,
  // over (the game has ended: anything starts it again).
  page.controls = function(mode, yes, no) {
    page.mode = mode;
    page.yes = yes ? String.fromCharCode(yes) : '';
    page.no = no ? String.fromCharCode(no) : '';
    releaseAll();
    document.querySelectorAll('.controls [data-modes]').forEach(function(el) {
      var shown = el.dataset.modes.split(' ').indexOf(mode) >= 0;
      if (shown && el.dataset.answer) {
        var letter = answerLetter(el);
        shown = !!letter;
        el.textContent = letter.toUpperCase();
        el.setAttribute('aria-label', ANSWERS[letter] || letter.toUpperCase());
      }
      el.hidden = !shown;
    });
    var field = $('name');
    if (mode === 'name') {
      field.value = typed = '';
      if (document.body.classList.contains('touch')) field.focus();
    } else if (page.typing()) {
      field.blur();
    }
    $('hint').textContent = mode === 'over'
        ? 'Any key, tap or gamepad button plays again.'
        : 'The first key or tap starts the sound.';
  };

  // Over: a tap anywhere on the picture's place plays again.
  function watchStage() {
    $('stage').addEventListener('pointerdown', function() {
      if (page.mode !== 'over') return;
      key('Enter', true);
      key('Enter', false);
    });
  }

  function start() {
    if (navigator.maxTouchPoints > 0 ||
        (window.matchMedia && window.matchMedia('(pointer: coarse)').matches))
      showTouch();
    window.addEventListener('touchstart', showTouch, {passive: true});
    watchScale();
    watchChoices();
    watchReplays();
    watchButtons();
    watchName();
    watchStage();
    page.controls('none', 0, 0);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
