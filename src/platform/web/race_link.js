// SPDX-License-Identifier: GPL-3.0-or-later
// A race in the page's address (…#r=TEXT): the game plays it at its own speed,
// then this says beside the picture whether it came out as the link says.
(function() {
  'use strict';

  var link = window.zuzuRaceLink = {result: null};

  // The link's text, or '' when the page was opened without a race.
  link.text = function() {
    var h = window.location.hash;
    return h.indexOf('#r=') === 0 ? h.slice(3) : '';
  };

  // Called by the game once the race has run, or the link was refused; a race
  // that came out the same comes with its replay file (a Uint8Array).
  link.verdict = function(same, sentence, replay) {
    link.result = {same: same, sentence: sentence, replay: replay || null};
    var box = document.getElementById('race-link');
    if (!box) return;
    box.textContent = '';
    var h = document.createElement('h2');
    h.textContent = 'The race in the link';
    var p = document.createElement('p');
    p.textContent = sentence;
    p.style.color = same ? '#5f5' : '#f55';
    var next = document.createElement('p');
    next.textContent = 'Any key goes on to the game.';
    box.appendChild(h);
    box.appendChild(p);
    box.appendChild(next);
    box.hidden = false;
  };
})();
