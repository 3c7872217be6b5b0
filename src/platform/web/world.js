// SPDX-License-Identifier: GPL-3.0-or-later
// The world board beside the picture, when a board serves the page: the table of
// the course chosen in the game, a button that sends the page's placed lap to
// it, and the course's world record as a ghost to race. The page learns of a
// board from board.json, whose copy in the build says there is none; a board
// answers it itself. Everything is asked of the page's own origin.
(function() {
  'use strict';

  var world = window.zuzuWorld = {
    api: null,     // the board's API, or null: no board, nothing shown
    course: 0,     // the course the game has chosen
    stem: '',
    title: '',
    laps: null,    // the board's table of it, as it last answered
    answer: null,  // what the board said of the last lap sent: {ok, text}
    ghost: null    // the world record racing beside the player: {course, id, bytes}
  };

  // Colours of the game's own palette.
  var WHITE = '#fff', GREEN = '#0a0', GREY = '#aaa', YELLOW = '#ff5', RED = '#f55';

  function $(id) { return document.getElementById(id); }

  function el(tag, text, colour) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (colour) e.style.color = colour;
    return e;
  }

  // As the game draws a time: minutes:seconds:hundredths, no leading zeros.
  world.lapText = function(t) {
    return Math.floor(t / 6000) % 60 + ':' + Math.floor(t / 100) % 60 + ':' + t % 100;
  };

  function seconds(t) {
    return Math.floor(t / 100) + '.' + ('0' + t % 100).slice(-2) + ' s';
  }

  // The board's sentence from an answer that is not a lap, or the status.
  function sentence(response) {
    return response.json().then(function(body) {
      return body && typeof body.error === 'string' ? body.error : 'the board answered ' +
          response.status;
    }, function() { return 'the board answered ' + response.status; });
  }

  // --- the table ---

  var asked = 0;  // the newest question, so that an old answer never wins

  world.refresh = function() {
    if (!world.api || !world.course) return Promise.resolve();
    var n = ++asked, course = world.course;
    return fetch(world.api + '/courses/' + course + '/laps', {cache: 'no-store'})
        .then(function(r) { return r.ok ? r.json() : Promise.reject(r.status); })
        .then(function(laps) {
          if (n !== asked) return;
          world.laps = Array.isArray(laps) ? laps : [];
          world.unreachable = false;
          draw();
        }, function() {
          if (n !== asked) return;
          world.laps = null;
          world.unreachable = true;
          draw();
        });
  };

  // Called by the game whenever the chosen course changes.
  world.setCourse = function(course, stem, title) {
    if (course === world.course) return;
    world.course = course;
    world.stem = stem;
    world.title = title;
    world.laps = null;
    world.refresh();
  };

  function lastRace() {
    var r = window.zuzuLastRace;
    return r && r.placed && r.track === world.course ? r : null;
  }

  function draw() {
    var box = $('world');
    if (!box || !world.api || !world.course) return;
    box.textContent = '';
    box.appendChild(el('h2', 'World table')).id = 'world-heading';
    box.setAttribute('aria-labelledby', 'world-heading');
    box.removeAttribute('aria-label');
    if (world.unreachable) {
      box.appendChild(el('p', 'The world board does not answer now.', GREY));
    } else if (world.laps && world.laps.length === 0) {
      box.appendChild(el('p', 'No laps of ' + world.title + ' on the world board yet.', GREY));
    } else if (world.laps) {
      var table = el('table');
      table.id = 'world-table';
      table.appendChild(el('caption', world.title, WHITE));
      var head = el('tr');
      ['Place', 'Name', 'Time', 'Top speed'].forEach(function(h) {
        var th = el('th', h, WHITE);
        th.scope = 'col';
        head.appendChild(th);
      });
      table.appendChild(head);
      var mine = world.answer && world.answer.id;
      world.laps.forEach(function(lap) {
        var tr = el('tr');
        tr.style.color = lap.id === mine ? YELLOW : GREEN;
        tr.appendChild(el('td', String(lap.place)));
        tr.appendChild(el('td', lap.name));
        var time = el('time', world.lapText(lap.hundredths));
        time.setAttribute('datetime', 'PT' + seconds(lap.hundredths).replace(' s', 'S'));
        tr.appendChild(el('td')).appendChild(time);
        tr.appendChild(el('td', lap.top_speed + ' km/h'));
        table.appendChild(tr);
      });
      box.appendChild(table);
    }
    drawSend(box);
    drawGhost(box);
    box.hidden = false;
  }

  // --- sending a lap ---

  var sending = false;

  function drawSend(box) {
    var r = lastRace();
    if (r) {
      var b = el('button', sending ? 'Sending…' : 'Send my lap to the world board');
      b.type = 'button';
      b.id = 'world-send';
      b.disabled = sending || !!(world.answer && world.answer.race === r);
      b.setAttribute('aria-describedby', 'world-send-what');
      b.addEventListener('click', function() { send(r); });
      box.appendChild(b);
      box.appendChild(el('p', r.name + ', ' + world.lapText(r.bestLap) + ', place ' + r.place +
                                  ' in this browser\'s table.', GREY)).id = 'world-send-what';
    }
    if (world.answer && world.answer.course === world.course) {
      var p = el('p', world.answer.text, world.answer.ok ? YELLOW : RED);
      p.id = 'world-answer';
      p.setAttribute('role', 'status');
      box.appendChild(p);
    }
  }

  function send(r) {
    if (sending) return;
    sending = true;
    draw();
    var done = function(answer) {
      sending = false;
      answer.course = r.track;
      world.answer = answer;
      world.refresh().then(draw);
    };
    fetch(world.api + '/laps?name=' + encodeURIComponent(r.name), {
      method: 'POST', headers: {'Content-Type': 'application/octet-stream'}, body: r.bytes
    }).then(function(response) {
      if (response.status === 201 || response.status === 200)
        return response.json().then(function(lap) {
          done({ok: true, race: r, id: lap.id,
                text: (response.status === 200 ? 'Already on the world board: place '
                                               : 'Place ') + lap.place + ' on the world board.'});
        });
      return sentence(response).then(function(why) {
        // A refused lap stays refused; a busy or limited board may take it later.
        var refused = response.status === 422 || response.status === 413 ||
            response.status === 415;
        done({ok: false, race: refused ? r : null,
              text: 'The world board did not take the lap: ' + why + '.'});
      });
    }).catch(function() {
      done({ok: false, race: null, text: 'The world board cannot be reached now; try again.'});
    });
  }

  // After a race, the board's table as it stands now: others race meanwhile.
  window.addEventListener('zuzu-last-race', function() {
    draw();
    world.refresh();
  });

  // --- the record as a ghost ---

  // The check runs in a worker, on a second instance of the game: the race run
  // again takes the game's global state, which the player's game is using.
  var worker = null, checks = 0, waiting = {};

  world.check = function(replay, course) {
    if (!worker) {
      var url = window.Module && Module.locateFile ? Module.locateFile('check_worker.js', '')
                                                   : 'check_worker.js';
      worker = new Worker(url);
      worker.onmessage = function(e) {
        var done = waiting[e.data.id];
        delete waiting[e.data.id];
        if (done) done(e.data);
      };
      worker.onerror = function(e) {
        e.preventDefault();
        Object.keys(waiting).forEach(function(id) {
          waiting[id]({ok: false, sentence: 'the check could not start'});
          delete waiting[id];
        });
        worker = null;
      };
    }
    var id = ++checks;
    return new Promise(function(resolve) {
      waiting[id] = resolve;
      worker.postMessage({id: id, replay: replay, course: course});
    });
  };

  var loading = false;

  function record() {
    return world.laps && world.laps.length && world.laps[0].place === 1 ? world.laps[0] : null;
  }

  function drawGhost(box) {
    var best = record();
    var armed = world.ghost && world.ghost.course === world.course;
    if (best || armed) {
      var b = el('button', loading ? 'Checking the record…' : armed ? 'Race alone'
                                                                     : 'Race the record');
      b.type = 'button';
      b.id = 'world-ghost';
      b.disabled = loading;
      b.setAttribute('aria-pressed', armed ? 'true' : 'false');
      b.addEventListener('click', function() {
        if (armed) offerGhost(null, 'You race alone again.', true);
        else raceTheRecord(best);
      });
      box.appendChild(b);
    }
    if (world.ghostNote && world.ghostNote.course === world.course) {
      var p = el('p', world.ghostNote.text, world.ghostNote.ok ? YELLOW : RED);
      p.id = 'world-ghost-note';
      p.setAttribute('role', 'status');
      box.appendChild(p);
    }
  }

  // Hands the checked bytes to the game; null takes the ghost away.
  function offerGhost(ghost, text, ok, course) {
    world.ghost = ghost;
    world.ghostNote = {course: course || world.course, ok: ok, text: text};
    if (window.Module && Module.calledRun)
      Module.ccall('zuzu_web_world_ghost', null, ['number'], [ghost ? ghost.bytes.length : 0]);
    draw();
  }

  function raceTheRecord(lap) {
    if (loading || !lap) return;
    loading = true;
    var course = world.course, stem = world.stem, title = world.title;
    draw();
    var refuse = function(why) {
      loading = false;
      world.ghostNote = {course: course, ok: false,
                         text: 'The world record is not drawn: ' + why + '.'};
      draw();
    };
    fetch(world.api + '/laps/' + lap.id + '/replay', {cache: 'no-store'})
        .then(function(r) {
          if (!r.ok) return sentence(r).then(function(why) { return Promise.reject(why); });
          return r.arrayBuffer();
        }, function() { return Promise.reject('the world board cannot be reached now'); })
        .then(function(bytes) {
          // The course as this page has it, which its races are driven on.
          var file = Module.FS.readFile('/data/' + stem + '.trk');
          return world.check(new Uint8Array(bytes), file).then(function(verdict) {
            if (!verdict.ok)
              return Promise.reject('its race did not come out the same here (' +
                                    verdict.sentence + ')');
            return new Uint8Array(bytes);
          });
        })
        .then(function(bytes) {
          loading = false;
          offerGhost({course: course, id: lap.id, bytes: bytes},
                     lap.name + '\'s record, ' + world.lapText(lap.hundredths) +
                         ', drives beside you as a dim line in your races on ' + title + '.',
                     true, course);
        }, function(why) { refuse(String(why)); });
  }

  function start() {
    fetch('board.json', {cache: 'no-store'})
        .then(function(r) { return r.ok ? r.json() : null; })
        .then(function(j) {
          if (!j || typeof j.api !== 'string') return;
          // Only ever the page's own origin.
          var api = new URL(j.api, location.href);
          if (api.origin !== location.origin) return;
          world.api = api.pathname.replace(/\/$/, '');
          world.refresh();
        })
        .catch(function() { /* no board here: the page plays as ever */ });
  }

  start();
})();
