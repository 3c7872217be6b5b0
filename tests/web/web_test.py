#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web build in Debian's headless Chromium, against the native headless twin.

The page is served from 127.0.0.1 and driven with real key events through the
DevTools protocol, over the pipe Chromium offers for it (no websocket needed).
A test hook that the test sets before the page loads (window.zuzuTest) lets the
game be held at a pause, reports key waits, gives a race its key script at the
frames the native autopilot sent it, and can fix the clock at the race's start.

    web_test.py CASE --web DIR --twin WEB_TWIN --work DIR

Exit code 77 (skipped) when the web build or Chromium is missing, unless
ZUZU_WEB_REQUIRED is set, as make test sets it.
"""

import argparse
import array
import base64
import ctypes
import functools
import http.server
import json
import os
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
WIDTH, HEIGHT = 640, 480
# Generous: the machine is shared, and a race takes some 25 s of real time.
WAIT_S = 120

ARGS = None


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_one_request(self):
        # A server that is down answers nothing: the connection just closes.
        if getattr(self.server, 'down', False):
            self.close_connection = True
            return
        super().handle_one_request()

    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')
        super().end_headers()


class Server:
    def __init__(self, directory):
        handler = functools.partial(Quiet, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        self.url = 'http://127.0.0.1:%d/index.html' % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class BrowserGone(Exception):
    pass


class Browser:
    """Chromium with one page, spoken to over --remote-debugging-pipe."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix='zuzu-chromium-')
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        args = ['chromium', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--user-data-dir=' + self.profile,
                '--autoplay-policy=no-user-gesture-required',
                '--remote-debugging-pipe', 'about:blank']
        if os.getuid() == 0:
            args.insert(1, '--no-sandbox')

        def child_fds():
            # The protocol's pipe is the child's descriptors 3 and 4.
            r, w = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(r, 3)
            os.dup2(w, 4)
            # The browser dies with its test, also when ctest kills the test.
            PR_SET_PDEATHSIG = 1
            ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)

        self.log = open(os.path.join(self.profile, 'chromium.log'), 'w')
        # Chromium keeps a certificate store and caches under the home directory.
        env = dict(os.environ, HOME=self.profile, XDG_CONFIG_HOME=self.profile,
                   XDG_CACHE_HOME=self.profile)
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=child_fds, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b''
        self.next_id = 0
        self.events = []
        target = self.call('Target.createTarget', {'url': 'about:blank'})
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': target['targetId'], 'flatten': True})['sessionId']
        self.page('Runtime.enable')
        self.page('Page.enable')
        self.page('Network.enable')

    def close(self):
        try:
            self.call('Browser.close')
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.to_child)
        os.close(self.from_child)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_child, json.dumps(message).encode() + b'\0')
        while True:
            reply = self._receive()
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError('%s: %s' % (method, reply['error']))
                return reply.get('result', {})
            if reply.get('method') in ('Runtime.exceptionThrown', 'Runtime.consoleAPICalled',
                                       'Network.requestWillBeSent', 'Log.entryAdded'):
                self.events.append(reply)

    def _receive(self):
        while b'\0' not in self.buffer:
            ready, _, _ = select.select([self.from_child], [], [], WAIT_S)
            data = os.read(self.from_child, 1 << 20) if ready else b''
            if not data:
                self.log.flush()
                with open(self.log.name, errors='replace') as log:
                    tail = log.read()[-2000:]
                raise BrowserGone('Chromium went away or stopped answering; its log ends:\n'
                                  + tail)
            self.buffer += data
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def page(self, method, params=None):
        return self.call(method, params, self.session)

    def evaluate(self, expression):
        result = self.page('Runtime.evaluate', {'expression': expression,
                                                'returnByValue': True, 'awaitPromise': True})
        if 'exceptionDetails' in result:
            raise RuntimeError('%s: %s' % (expression, result['exceptionDetails']))
        return result['result'].get('value')

    def errors(self):
        return [json.dumps(e)[:400] for e in self.events
                if e['method'] == 'Runtime.exceptionThrown' or
                (e['method'] == 'Runtime.consoleAPICalled' and e['params']['type'] == 'error')]

    def requested(self):
        """Every address the page asked for."""
        return [e['params']['request']['url'] for e in self.events
                if e['method'] == 'Network.requestWillBeSent']


KEYS = {
    'down': {'key': 'ArrowDown', 'code': 'ArrowDown', 'windowsVirtualKeyCode': 40},
    'up': {'key': 'ArrowUp', 'code': 'ArrowUp', 'windowsVirtualKeyCode': 38},
    'enter': {'key': 'Enter', 'code': 'Enter', 'windowsVirtualKeyCode': 13, 'text': '\r'},
    'esc': {'key': 'Escape', 'code': 'Escape', 'windowsVirtualKeyCode': 27},
}


# Keys the twin's script has no word for, and the word for what the game gets.
PAGE_KEYS = {
    # The keypad with NumLock off moves; with it on, it types its digit.
    'kp2': ({'key': 'ArrowDown', 'code': 'Numpad2', 'windowsVirtualKeyCode': 40,
             'location': 3}, 'down'),
    'kp8-numlock': ({'key': '8', 'code': 'Numpad8', 'text': '8', 'windowsVirtualKeyCode': 104,
                     'location': 3}, 't:8'),
}


def twin_word(word):
    return PAGE_KEYS[word][1] if word in PAGE_KEYS else word


def key_events(word):
    """The DevTools key events for one word of the twin's key script."""
    if word in KEYS:
        return [KEYS[word]]
    if word in PAGE_KEYS:
        return [PAGE_KEYS[word][0]]
    assert word.startswith('t:'), word
    events = []
    for c in word[2:]:
        if c == '\r':
            events.append(KEYS['enter'])
        elif c in 'äöÄÖ':
            # Where a Finnish keyboard has them.
            events.append({'key': c, 'code': 'Quote' if c in 'äÄ' else 'Semicolon', 'text': c,
                           'windowsVirtualKeyCode': 222 if c in 'äÄ' else 192,
                           'modifiers': 8 if c.isupper() else 0})
        elif c.isalpha():
            events.append({'key': c, 'code': 'Key' + c.upper(), 'text': c,
                           'windowsVirtualKeyCode': ord(c.upper()),
                           'modifiers': 8 if c.isupper() else 0})
        elif c.isdigit():
            events.append({'key': c, 'code': 'Digit' + c, 'text': c,
                           'windowsVirtualKeyCode': ord(c)})
        else:
            raise ValueError(c)
    return events


class Game:
    """The page in a browser, with the test hook set before every load."""

    def __init__(self, browser, url, hook):
        self.browser = browser
        self.url = url
        browser.page('Page.addScriptToEvaluateOnNewDocument',
                     {'source': 'window.zuzuTest = %s;' % json.dumps(hook)})
        browser.page('Page.navigate', {'url': url})

    def state(self, field):
        return self.browser.evaluate('window.zuzuTest && window.zuzuTest.%s' % field)

    def wait(self, expression, what, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = self.browser.evaluate(expression)
            except RuntimeError as e:  # the page is between two documents
                value, last_error = None, e
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError('waited %d s for %s; last error: %s; page errors: %s; state: %s' % (
            timeout, what, last_error, self.browser.errors(),
            self.browser.evaluate('JSON.stringify(window.zuzuTest, (k, v) => '
                                  '(k === "script" || k === "tones") ? undefined : v)')))

    def wait_for_key_wait(self, after):
        """Waits until the game waits for a key at a later read than `after`."""
        return self.wait('(t => t && !t.stale && t.waiting && t.readKeys > %d && t.readKeys)'
                         '(window.zuzuTest)'
                         % after, 'a key wait after read %d' % after)

    def press(self, word, after):
        for event in key_events(word):
            down = dict(event, type='keyDown' if 'text' in event else 'rawKeyDown')
            up = {k: v for k, v in event.items() if k != 'text'}
            self.browser.page('Input.dispatchKeyEvent', down)
            self.browser.page('Input.dispatchKeyEvent', dict(up, type='keyUp'))
            after = self.wait_for_key_wait(after)
        return after

    def screen(self, palette=PALETTE):
        """The canvas as palette indices (255 for a colour not in the palette)."""
        data = self.browser.evaluate('''(() => {
            const c = document.getElementById('screen');
            if (c.hidden) return null;
            const d = c.getContext('2d').getImageData(0, 0, %d, %d).data;
            const pal = new Map(%s.map((c, i) => [c, i]));
            const out = new Uint8Array(d.length / 4);
            for (let i = 0; i < out.length; ++i) {
                const k = pal.get(d[4 * i] << 16 | d[4 * i + 1] << 8 | d[4 * i + 2]);
                out[i] = k === undefined ? 255 : k;
            }
            let s = '';
            for (let i = 0; i < out.length; i += 8192)
                s += String.fromCharCode.apply(null, out.subarray(i, i + 8192));
            return btoa(s);
        })()''' % (WIDTH, HEIGHT, json.dumps(palette)))
        return None if data is None else base64.b64decode(data)

    def file(self, path):
        data = self.browser.evaluate(
            '(() => { try { const d = FS.readFile(%s); let s = ""; '
            'for (const b of d) s += String.fromCharCode(b); return btoa(s); } '
            'catch (e) { return null; } })()' % json.dumps(path))
        return None if data is None else base64.b64decode(data)


def twin(*args):
    subprocess.run([ARGS.twin] + [str(a) for a in args], check=True, timeout=300)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return 'first difference at (%d, %d): page %d, twin %d; %d pixels differ' % (
                i % WIDTH, i // WIDTH, x, y, sum(1 for p, q in zip(a, b) if p != q))
    return 'lengths %d and %d' % (len(a), len(b))


def score_rows(data):
    """(name, hundredths, top speed) of each of the 20 rows of a score file."""
    rows = []
    for k in range(20):
        row = data[22 * k:22 * k + 22]
        rows.append((row[1:1 + min(row[0], 15)].decode('cp437'),
                     int.from_bytes(row[16:20], 'little', signed=True),
                     int.from_bytes(row[20:22], 'little', signed=True)))
    return rows


def hundredths(t):
    return ((t[0] * 60 + t[1]) * 60 + t[2]) * 100 + t[3]


def tone_changes(tones):
    """The twin's tones as the changes the page reports: [hz, ms], 0 for silence."""
    changes = []
    for hz, start, stop in tones:
        changes.append([hz, start])
        if stop >= 0:
            changes.append([0, stop])
    return changes


class WebCase(unittest.TestCase):
    def setUp(self):
        self.work = ARGS.work
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.server = Server(ARGS.web)
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        self.server.close()

    def assertPageClean(self):
        """No script error, and no address but the page's own host."""
        self.assertEqual(self.browser.errors(), [])
        own = 'http://127.0.0.1:%d/' % self.server.httpd.server_address[1]
        elsewhere = [u for u in self.browser.requested()
                     if not u.startswith((own, 'data:', 'blob:', 'about:'))]
        self.assertEqual(elsewhere, [], 'the page asked other hosts')

    def check_natively(self, path):
        """zuzu-replay check's words on the file; fails unless it re-ran the same."""
        check = subprocess.run([ARGS.replay_tool, 'check', path], cwd=ARGS.game,
                               capture_output=True, text=True, timeout=120)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        return check.stdout

    def assertLastRaceChecks(self, frames):
        """The page's last race, as its script has it, re-runs the same natively."""
        path = os.path.join(self.work, 'last.rpl')
        with open(path, 'wb') as f:
            f.write(bytes_of(self.browser, 'zuzuLastRace.bytes'))
        self.assertIn('the same race, %d frames' % frames, self.check_natively(path))

    def assertScreen(self, game, expected_file, what):
        page = game.screen()
        expected = read(expected_file)
        self.assertIsNotNone(page, '%s: the canvas is hidden' % what)
        self.assertTrue(page == expected, '%s: %s' % (what, first_difference(page, expected)))


class TitleAndMenu(WebCase):
    # The title's pauses: 500 ms, 65 steps of the letters sliding in, 500 ms, 1000 ms.
    HOLDS = [1, 2, 30, 66, 67, 68]
    KEYS = ['down', 'down', 'up', 'kp2', 'kp8-numlock', 'down', 'down', 'enter']

    def test_title_and_menu_match_the_twin_pixel_for_pixel(self):
        out = os.path.join(self.work, 'twin')
        twin('screens', out, ','.join(map(str, self.HOLDS)), ' '.join(map(twin_word, self.KEYS)))
        game = Game(self.browser, self.server.url, {'holdAt': self.HOLDS})
        for n in self.HOLDS:
            with self.subTest(pause=n):
                game.wait('window.zuzuTest.held === %d' % n, 'the hold at pause %d' % n)
                self.assertScreen(game, os.path.join(out, 'pause-%d.bin' % n), 'pause %d' % n)
                self.browser.evaluate('window.zuzuTest.holdAt.shift()')
        read_count = game.wait_for_key_wait(0)
        self.assertScreen(game, os.path.join(out, 'key-%d.bin' % read_count), 'the menu')
        for word in self.KEYS:
            read_count = game.press(word, read_count)
            with self.subTest(key=word, read=read_count):
                self.assertScreen(game, os.path.join(out, 'key-%d.bin' % read_count),
                                  'after %s' % word)
        self.assertPageClean()


class Race(WebCase):
    """A race of the native autopilot's keys at its frames, then its results."""
    NAME = 'Autopilot'

    def race(self, track, sound, laps, clock):
        out = os.path.join(self.work, 'twin')
        twin('race', out, track, sound, laps, self.NAME, clock)
        with open(os.path.join(out, 'race.json')) as f:
            native = json.load(f)
        hook = {'script': native['script']}
        if clock >= 0:
            hook['raceClock'] = clock
        game = Game(self.browser, self.server.url, hook)
        reads = game.wait_for_key_wait(0)
        for word in ['down'] * (track - 1) + ['enter', 't:' + sound]:
            reads = game.press(word, reads)
        # The race has run; the game asks for the name of the placed lap.
        first_read = reads
        race = self.browser.evaluate('window.zuzuTest.races[0]')
        return native, game, out, first_read, race

    def checkRace(self, native, race):
        print('race on the page: %s; the twin: %d frames, %d key bytes' % (
            race, native['frames'], len(native['script'])))
        self.assertTrue(race['done'])
        self.assertEqual(race['frames'], native['frames'], 'frames in the race')
        # The frame clock holds 3 ms on the mean: within 1 %.
        self.assertAlmostEqual(race['meanFrameUs'], 3000, delta=30, msg='mean frame period')

    def finish(self, game, reads, out, stem, compare_screens):
        for word in ['t:' + self.NAME + '\r', 't:q']:
            reads = game.press(word, reads)
            if compare_screens:
                self.assertScreen(game, os.path.join(out, 'key-%d.bin' % reads),
                                  'after typing %s' % word)
        page = game.file('/zuzu/%s.scr' % stem)
        self.assertIsNotNone(page, 'no score file in the page')
        return reads, page


class ThreeLapsOnOval(Race):
    def test_three_laps_with_the_clock_fixed(self):
        native, game, out, reads, race = self.race(1, 'k', 3, 12 * 3600 * 1000)
        self.checkRace(native, race)
        self.assertEqual(native['lap'], 3)
        # Same frames, same clock: the name entry over the last frame, the lap
        # times on it, pixel for pixel.
        self.assertScreen(game, os.path.join(out, 'key-%d.bin' % reads), 'the name entry')
        readings = game.state('readings')
        self.assertEqual(readings, native['readings'], 'clock readings of the race')
        # Every tone at the game time the twin started and stopped it.
        start = race['clock']
        tones = [[hz, round(ms - start)] for hz, ms in game.state('tones')
                 if ms >= start]
        self.assertEqual(tones, tone_changes(native['tones']))
        self.assertEqual(game.state('audio'), 'running', 'the tones reach Web Audio')
        # ... through the desktop's renderer on the audio thread.
        self.assertEqual(game.state('speaker'), 'ready', 'the speaker worklet runs')
        # A busy machine may still be loading it when the race starts.
        posted = game.state('posted') or 0
        self.assertGreater(posted, 0, 'changes posted to it')
        self.assertEqual(posted + (game.state('unheard') or 0), len(game.state('tones')))
        reads, page = self.finish(game, reads, out, 'oval', compare_screens=True)
        stored = read(os.path.join(out, 'oval.scr'))
        self.assertEqual(page, stored, 'the score file')
        self.assertEqual(score_rows(page)[0][0], self.NAME)

        # The score file outlives the page.
        game.wait('window.zuzuTest.syncs >= 1', 'the score file in IndexedDB')
        self.browser.evaluate('window.zuzuTest.stale = true')
        self.browser.page('Page.reload', {'ignoreCache': True})
        reads = game.wait_for_key_wait(0)
        self.assertEqual(game.file('/zuzu/oval.scr'), stored, 'the score file after a reload')
        scores = os.path.join(self.work, 'scores')
        os.makedirs(scores)
        shutil.copy(os.path.join(out, 'oval.scr'), scores)
        menu = os.path.join(self.work, 'menu')
        twin('screens', menu, '', '', scores)
        self.assertScreen(game, os.path.join(menu, 'key-1.bin'), 'the menu after a reload')
        self.assertPageClean()


class OneLapOnBanana(Race):
    NAME = 'Mäkelä'

    def test_one_lap_on_the_real_clock(self):
        native, game, out, reads, race = self.race(6, 'e', 1, -1)
        self.checkRace(native, race)
        self.assertEqual(native['lap'], 2)
        readings = game.state('readings')
        self.assertEqual(len(readings), len(native['readings']))
        # The page's clock starts at any hundredth: each reading may be a
        # hundredth off, so a lap up to two.
        for k in range(0, len(readings) - 1, 2):
            page_lap = hundredths(readings[k + 1]) - hundredths(readings[k])
            twin_lap = hundredths(native['readings'][k + 1]) - hundredths(native['readings'][k])
            self.assertLessEqual(abs(page_lap - twin_lap), 2, 'lap %d' % (k // 2 + 1))
        self.assertEqual(game.state('tones') or [], [], 'no sound asked for')
        # On the page's own clock, its frames paced by the browser's.
        self.assertLastRaceChecks(native['frames'])
        reads, page = self.finish(game, reads, out, 'banana', compare_screens=False)
        rows, twin_rows = score_rows(page), score_rows(read(os.path.join(out, 'banana.scr')))
        self.assertEqual([r[0] for r in rows], [r[0] for r in twin_rows], 'names and placing')
        self.assertEqual(rows[0][0], self.NAME)
        self.assertEqual([r[2] for r in rows], [r[2] for r in twin_rows], 'top speeds')
        for (_, t, _), (_, u, _) in zip(rows, twin_rows):
            self.assertLessEqual(abs(t - u), 2)
        self.assertPageClean()


PHONE = {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True}
LAPTOP = {'width': 1366, 'height': 768, 'deviceScaleFactor': 1, 'mobile': False}

# The Gamepad API's double: one pad in the standard mapping whose buttons and
# axes the test sets (window.zuzuPad), read by the page as a real one.
PAD_DOUBLE = '''(() => {
  const pad = {id: 'Test pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
               axes: [0, 0, 0, 0],
               buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
  window.zuzuPad = pad;
  Object.defineProperty(Navigator.prototype, 'getGamepads',
                        {value: () => [pad], configurable: true});
})();'''

# The pad's buttons in the standard mapping.
PAD = {'a': 0, 'b': 1, 'x': 2, 'rt': 7, 'back': 8, 'start': 9}


def rect_of(browser, selector):
    """The first shown element's box, or None."""
    return browser.evaluate('''(() => {
        for (const e of document.querySelectorAll(%s)) {
            if (e.hidden || !e.offsetParent) continue;
            const r = e.getBoundingClientRect();
            return {x: r.x, y: r.y, width: r.width, height: r.height,
                    right: r.right, bottom: r.bottom};
        }
        return null;
    })()''' % json.dumps(selector))


class Fingers:
    """Touches on the emulated touch screen, each finger with its own id."""

    def __init__(self, browser):
        self.browser = browser
        self.down = {}

    def _send(self, kind):
        self.browser.page('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': [
            {'x': x, 'y': y, 'id': i} for i, (x, y) in self.down.items()]})

    def press(self, finger, selector):
        r = rect_of(self.browser, selector)
        assert r, 'no %s to touch' % selector
        self.down[finger] = (r['x'] + r['width'] / 2, r['y'] + r['height'] / 2)
        self._send('touchStart')

    def lift(self, finger):
        del self.down[finger]
        self._send('touchEnd')

    def tap(self, selector):
        self.press(9, selector)
        self.lift(9)


def held_keys(script):
    """The make codes held after each of the race's keyboard bytes."""
    held = set()
    for _, byte in script:
        if byte == 0xE0:
            continue
        if byte & 0x80:
            held.discard(byte & 0x7F)
        else:
            held.add(byte)
        yield frozenset(held)


def checkKeys(case, script, a, b):
    """a and b were held at once, and every key but Esc, which ended the race, was
    let go again."""
    held = list(held_keys(script))
    case.assertTrue(any(a in h and b in h for h in held), '%d and %d held at once' % (a, b))
    case.assertEqual(held[-1] - {1}, frozenset(), 'keys still held at the end: %s' % script)


class PageCase(WebCase):
    def emulate(self, metrics, touch=False):
        self.browser.page('Emulation.setDeviceMetricsOverride', metrics)
        if touch:
            self.browser.page('Emulation.setTouchEmulationEnabled',
                              {'enabled': True, 'maxTouchPoints': 5})

    def wait_mode(self, game, mode):
        game.wait('window.zuzuPage && window.zuzuPage.mode === %s' % json.dumps(mode),
                  'the page in mode %s' % mode)

    def wait_frame(self, game, frames):
        """Waits for a race's frame, or for the race's end, whichever comes first."""
        game.wait('window.zuzuTest.frame >= %d || window.zuzuPage.mode !== "race"' % frames,
                  'race frame %d' % frames)
        return game.state('frame')

    def click(self, selector):
        r = rect_of(self.browser, selector)
        for kind in ('mousePressed', 'mouseReleased'):
            self.browser.page('Input.dispatchMouseEvent', {
                'type': kind, 'x': r['x'] + r['width'] / 2, 'y': r['y'] + r['height'] / 2,
                'button': 'left', 'clickCount': 1})

    def checkAgainstTwin(self, game, track, sound, results, menu):
        """The race's bytes as the page gave them, replayed by the twin: the same
        results and menu, and a car that sped up and turned."""
        script = game.state('bytes')
        bytes_file = os.path.join(self.work, 'bytes.txt')
        with open(bytes_file, 'w') as f:
            f.writelines('%d %d\n' % (frame, b) for frame, b in script)
        out = os.path.join(self.work, 'twin')
        twin('bytes', out, track, sound, bytes_file)
        with open(os.path.join(out, 'race.json')) as f:
            native = json.load(f)
        self.assertGreater(native['topSpeed'], 0, 'the speed readout rose')
        self.assertNotEqual(native['heading'], native['startHeading'], 'the car turned')
        # The race as the page recorded it, keys at the frames they came in.
        self.assertLastRaceChecks(native['frames'])
        # The twin's screens at its key waits after the race: the results first.
        waits = sorted(int(n[4:-4]) for n in os.listdir(out) if n.startswith('key-'))
        expected = read(os.path.join(out, 'key-%d.bin' % waits[0]))
        self.assertTrue(results == expected, 'the results: ' + first_difference(results, expected))
        expected = read(os.path.join(out, 'key-%d.bin' % waits[-1]))
        self.assertTrue(menu == expected, 'the menu: ' + first_difference(menu, expected))
        return script


class PhoneByTouch(PageCase):
    def test_a_race_by_touch_on_a_phone(self):
        self.emulate(PHONE, touch=True)
        game = Game(self.browser, self.server.url, {})
        reads = game.wait_for_key_wait(0)
        width = self.browser.evaluate('innerWidth')
        picture = rect_of(self.browser, '#screen')
        self.assertGreaterEqual(picture['width'], 0.9 * width, 'the picture is narrow')
        self.assertLessEqual(picture['right'], width + 0.01)
        # Every pixel of the picture has a device pixel of its own at least, so
        # the score table's 8 x 8 letters stay whole.
        self.assertGreaterEqual(self.browser.evaluate('zuzuPage.scale.devW'), WIDTH)
        fingers = Fingers(self.browser)

        fingers.tap('button[aria-label=Enter]')
        reads = game.wait_for_key_wait(reads)
        self.assertEqual(self.browser.evaluate(
            '[...document.querySelectorAll(".controls button")].filter(b => !b.hidden)'
            '.map(b => b.textContent + ": " + b.getAttribute("aria-label"))'),
            ['K: K: yes, with sound', 'E: E: no sound'])
        fingers.tap('button[data-answer=no]')
        self.wait_mode(game, 'race')
        # No control of the race lies over the picture.
        for label in ['Steer left', 'Steer right', 'Brake', 'Accelerate',
                      'Full speed at once', 'Give up the race']:
            r = rect_of(self.browser, 'button[aria-label="%s"]' % label)
            self.assertTrue(r['y'] >= picture['bottom'] or r['bottom'] <= picture['y'] or
                            r['x'] >= picture['right'] or r['right'] <= picture['x'],
                            '%s over the picture' % label)
        # Gas, then the right steering with it, let go one after the other.
        frame = self.wait_frame(game, 1)
        fingers.press(1, 'button[aria-label=Accelerate]')
        frame = self.wait_frame(game, frame + 150)
        fingers.press(2, 'button[aria-label="Steer right"]')
        frame = self.wait_frame(game, frame + 40)
        fingers.lift(2)
        frame = self.wait_frame(game, frame + 20)
        fingers.lift(1)
        # Give up, held until the race has seen it.
        if game.browser.evaluate('zuzuPage.mode') == 'race':
            fingers.press(3, 'button[aria-label="Give up the race"]')
        reads = game.wait_for_key_wait(reads)
        if 3 in fingers.down:
            fingers.lift(3)
        results = game.screen()
        self.assertEqual(self.browser.evaluate('zuzuPage.yes + zuzuPage.no'), 'cq')
        fingers.tap('button[data-answer=no]')
        reads = game.wait_for_key_wait(reads)
        script = self.checkAgainstTwin(game, 1, 'e', results, game.screen())
        checkKeys(self, script, 0x48, 0x4D)
        self.assertPageClean()


class PhoneNameEntry(Race, PageCase):
    """A placed lap on a phone: the name comes from the phone's own keyboard
    through the page's field, a slip mended with its Backspace."""
    NAME = 'Mäkelä'

    def test_the_name_from_the_phones_keyboard(self):
        self.emulate(PHONE, touch=True)
        native, game, out, reads, race = self.race(6, 'e', 1, -1)
        self.assertEqual(self.browser.evaluate('zuzuPage.mode'), 'name')
        self.assertEqual(self.browser.evaluate('document.activeElement.id'), 'name',
                         'the field has the keyboard')
        self.browser.page('Input.insertText', {'text': self.NAME + 'x'})
        for kind in ('rawKeyDown', 'keyUp'):
            self.browser.page('Input.dispatchKeyEvent', {
                'type': kind, 'key': 'Backspace', 'code': 'Backspace',
                'windowsVirtualKeyCode': 8})
        game.wait('document.getElementById("name").value === %s' % json.dumps(self.NAME),
                  'the slip mended')
        reads = game.wait('(t => t.waiting && t.readKeys >= %d && t.readKeys)(window.zuzuTest)'
                          % (reads + len(self.NAME) + 2), 'the typed name')
        waits = sorted(int(n[4:-4]) for n in os.listdir(out) if n.startswith('key-'))
        # The echo as the twin's, typed on its keyboard, just before Enter.
        self.assertScreen(game, os.path.join(out, 'key-%d.bin' % waits[len(self.NAME)]),
                          'the name typed')
        Fingers(self.browser).tap('button[aria-label=Enter]')
        reads = game.wait_for_key_wait(reads)
        self.assertEqual(self.browser.evaluate('zuzuPage.yes + zuzuPage.no'), 'cq')
        self.assertNotEqual(self.browser.evaluate('document.activeElement.id'), 'name')
        page = game.file('/zuzu/banana.scr')
        self.assertEqual(score_rows(page)[0][0], self.NAME)
        self.assertEqual([r[0] for r in score_rows(page)],
                         [r[0] for r in score_rows(read(os.path.join(out, 'banana.scr')))])
        self.assertPageClean()


class GamepadDrives(PageCase):
    def pad(self, game, button=None, value=None, axis=None, to=None):
        if button is not None:
            self.browser.evaluate('(b => { b.pressed = %s; b.value = %s; })(zuzuPad.buttons[%d])'
                                  % ('true' if value else 'false', value, PAD[button]))
        if axis is not None:
            self.browser.evaluate('zuzuPad.axes[%d] = %s' % (axis, to))

    def push(self, game, button, reads):
        """A press the game answers with its next key wait, then the release."""
        self.pad(game, button, 1)
        reads = game.wait_for_key_wait(reads)
        self.pad(game, button, 0)
        return reads

    def test_a_gamepad_drives_menu_race_and_results(self):
        self.browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': PAD_DOUBLE})
        game = Game(self.browser, self.server.url, {})
        reads = game.wait_for_key_wait(0)
        reads = self.push(game, 'start', reads)  # Enter: the sound question
        self.pad(game, 'b', 1)                    # no ("e")
        self.wait_mode(game, 'race')
        self.pad(game, 'b', 0)
        frame = self.wait_frame(game, 1)
        self.pad(game, 'rt', 0.9)
        frame = self.wait_frame(game, frame + 150)
        self.pad(game, axis=0, to=0.8)
        frame = self.wait_frame(game, frame + 40)
        self.pad(game, axis=0, to=0.1)  # inside the dead zone: straight on
        frame = self.wait_frame(game, frame + 20)
        self.pad(game, 'rt', 0)
        if game.browser.evaluate('zuzuPage.mode') == 'race':
            self.pad(game, 'back', 1)  # give up
        reads = game.wait_for_key_wait(reads)
        self.pad(game, 'back', 0)
        results = game.screen()
        reads = self.push(game, 'b', reads)  # "q"
        script = self.checkAgainstTwin(game, 1, 'e', results, game.screen())
        checkKeys(self, script, 0x48, 0x4D)
        self.assertPageClean()


class Scale(PageCase):
    def picture(self):
        return rect_of(self.browser, '#screen'), self.browser.evaluate('zuzuPage.scale')

    def test_the_largest_picture_that_fits_a_laptop(self):
        self.emulate(LAPTOP)
        game = Game(self.browser, self.server.url, {})
        game.wait_for_key_wait(0)
        picture, scale = self.picture()
        stage = rect_of(self.browser, '#stage')
        # 768 rows fit 1.6 times 480: no whole step of 2 fits, and the picture
        # takes the window's whole height, the words beside it.
        self.assertEqual(scale['mode'], 'fit')
        self.assertGreaterEqual(picture['height'], stage['height'] - 4)
        self.assertEqual((picture['y'], picture['height']), (0, 768))
        self.assertEqual(picture['width'] * 3, picture['height'] * 4)
        keys = rect_of(self.browser, '#keys')
        self.assertGreaterEqual(keys['x'], picture['right'], 'the keys stand beside the picture')

    def test_whole_steps_where_two_fit_and_the_choice_is_kept(self):
        self.emulate({'width': 1920, 'height': 1080, 'deviceScaleFactor': 1, 'mobile': False})
        game = Game(self.browser, self.server.url, {})
        game.wait_for_key_wait(0)
        picture, scale = self.picture()
        self.assertEqual((scale['mode'], picture['width'], picture['height']),
                         ('whole', 1280, 960))
        self.click('input[name=scale][value=fit]')
        game.wait('zuzuPage.scale.mode === "fit"', 'the fit scale')
        fitted = rect_of(self.browser, '#screen')
        self.assertGreater(fitted['width'], 1280)
        self.browser.evaluate('window.zuzuTest.stale = true')
        self.browser.page('Page.reload', {'ignoreCache': True})
        game.wait_for_key_wait(0)
        picture, scale = self.picture()
        self.assertEqual((scale['mode'], picture['width']), ('fit', fitted['width']))
        self.assertTrue(self.browser.evaluate(
            'document.querySelector("input[name=scale][value=fit]").checked'))
        self.assertPageClean()


class PlayAgain(PageCase):
    """Esc in the menu leaves the farewell line; then anything starts the game
    anew from its title, while a key held since the Esc does not."""

    def test_esc_in_fullscreen_only_leaves_fullscreen(self):
        game = Game(self.browser, self.server.url, {})
        reads = game.wait_for_key_wait(0)
        alt = {'key': 'Alt', 'code': 'AltLeft', 'windowsVirtualKeyCode': 18, 'location': 1}
        self.browser.page('Input.dispatchKeyEvent', dict(alt, type='rawKeyDown', modifiers=1))
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['enter'], type='keyDown',
                                                         modifiers=1))
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['enter'], type='keyUp',
                                                         modifiers=1))
        self.browser.page('Input.dispatchKeyEvent', dict(alt, type='keyUp'))
        game.wait('document.fullscreenElement !== null', 'fullscreen')
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['esc'], type='rawKeyDown'))
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['esc'], type='keyUp'))
        time.sleep(0.5)
        self.assertEqual((self.browser.evaluate('zuzuPage.mode'), game.state('readKeys')),
                         ('menu', reads), 'the game saw the Esc')
        # Out of fullscreen, Esc is the menu's again.
        self.browser.evaluate('document.exitFullscreen()')
        game.wait('document.fullscreenElement === null', 'the window again')
        game.press('esc', reads - 1)
        self.wait_mode(game, 'over')
        self.assertPageClean()

    def test_esc_then_a_key_a_tap_or_a_button_gives_the_title_again(self):
        out = os.path.join(self.work, 'twin')
        twin('screens', out, '68', '')
        self.browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': PAD_DOUBLE})
        game = Game(self.browser, self.server.url, {})
        reads = game.wait_for_key_wait(0)
        ways = [('a key', lambda: self.browser.page('Input.dispatchKeyEvent', dict(
                     KEYS['down'], type='rawKeyDown'))),
                ('a tap', lambda: self.click('#text')),
                ('a button', lambda: self.browser.evaluate(
                     'zuzuPad.buttons[%d].pressed = true' % PAD['x']))]
        for name, way in ways:
            with self.subTest(way=name):
                game.press('esc', reads - 1)
                self.wait_mode(game, 'over')
                self.assertEqual(self.browser.evaluate(
                    'document.getElementById("text").textContent'),
                    'Thanks for playing ZUZU II v.2.0 ! Says Tirpana')
                # Esc held on: its repeats are no new key.
                self.browser.page('Input.dispatchKeyEvent', dict(
                    KEYS['esc'], type='rawKeyDown', autoRepeat=True))
                time.sleep(0.5)
                self.assertEqual(self.browser.evaluate('zuzuPage.mode'), 'over')
                self.browser.page('Input.dispatchKeyEvent', dict(KEYS['esc'], type='keyUp'))
                pauses = game.state('pauses')
                self.browser.evaluate('window.zuzuTest.holdAt = [%d]' % (pauses + 68))
                way()
                game.wait('window.zuzuTest.held === %d' % (pauses + 68), 'the whole title')
                self.assertScreen(game, os.path.join(out, 'pause-68.bin'), 'the title')
                self.browser.evaluate('window.zuzuTest.holdAt = []')
                reads = game.wait_for_key_wait(reads)
                self.assertScreen(game, os.path.join(out, 'key-1.bin'), 'the menu')
                self.browser.page('Input.dispatchKeyEvent', dict(KEYS['down'], type='keyUp'))
                self.browser.evaluate('zuzuPad.buttons[%d].pressed = false' % PAD['x'])
        self.assertPageClean()


class Offline(PageCase):
    """Loaded once, the page plays with no network; a new build replaces it on
    the next visit with one."""

    def test_the_page_plays_offline_and_a_new_build_replaces_it(self):
        site = os.path.join(self.work, 'site')
        shutil.copytree(ARGS.web, site, ignore=shutil.ignore_patterns('CMake*', 'src', '*.cmake',
                                                                      'Makefile'))
        self.server.close()
        self.server = Server(site)
        out = os.path.join(self.work, 'twin')
        twin('screens', out, '', '')
        # Esc in the race's tenth frame: a race that runs its frames and ends.
        game = Game(self.browser, self.server.url, {'script': [[10, 1]]})
        game.wait_for_key_wait(0)
        game.wait('navigator.serviceWorker.controller !== null', 'the offline copy')

        self.server.httpd.down = True
        self.browser.page('Network.emulateNetworkConditions', {
            'offline': True, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
        self.browser.evaluate('window.zuzuTest.stale = true')
        self.browser.page('Page.reload', {'ignoreCache': True})
        reads = game.wait_for_key_wait(0)
        self.assertScreen(game, os.path.join(out, 'key-1.bin'), 'the menu offline')
        for word in ['enter', 't:e']:
            reads = game.press(word, reads)
        race = self.browser.evaluate('window.zuzuTest.races[0]')
        self.assertEqual((race['done'], race['frames']), (True, 10))
        self.assertEqual(self.browser.evaluate('zuzuPage.yes + zuzuPage.no'), 'cq')

        # A new build: every file's version changes, and one text with it.
        old = self.browser.evaluate('document.querySelector("script[src^=zuzu]").src')
        old = old.split('?v=')[1]
        for name in ('index.html', 'sw.js'):
            path = os.path.join(site, name)
            with open(path) as f:
                text = f.read().replace(old, 'a1b2c3d4e5f6')
            if name == 'index.html':
                text = text.replace('<h1>', '<h1 data-build="new">')
            with open(path, 'w') as f:
                f.write(text)
        self.server.httpd.down = False
        self.browser.page('Network.emulateNetworkConditions', {
            'offline': False, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
        self.browser.evaluate('window.zuzuTest.stale = true')
        self.browser.page('Page.reload', {})
        game.wait_for_key_wait(0)
        self.assertEqual(self.browser.evaluate('document.querySelector("h1").dataset.build'),
                         'new')
        game.wait('caches.keys().then(k => k.join() === "zuzu-a1b2c3d4e5f6")',
                  'the new build alone in the cache')
        # Errors of the page while it was cut off are the network's, not the game's.
        self.assertEqual([e for e in self.browser.errors() if 'ERR_INTERNET' not in e], [])


class Lighthouse:
    """Lighthouse, on its phone and its desktop settings."""

    def audit(self, url):
        """Each preset's report, once each scores in full."""
        reports = {}
        lighthouse = os.path.join(ARGS.npm_bin or '', 'lighthouse')
        if not os.path.exists(lighthouse):
            if os.environ.get('ZUZU_WEB_REQUIRED'):
                self.fail('no lighthouse (make npm-deps)')
            self.skipTest('no lighthouse (make npm-deps)')
        for preset in ('mobile', 'desktop'):
            with self.subTest(preset=preset):
                report = lighthouse_report(lighthouse, url, preset, self.work)
                scores = {k: report['categories'][k]['score']
                          for k in ('accessibility', 'best-practices', 'seo')}
                failing = [a for k in scores for a in failed_audits(report, k)]
                self.assertEqual(scores, {'accessibility': 1, 'best-practices': 1, 'seo': 1},
                                 failing)
                reports[preset] = report
        return reports


class Audit(WebCase, Lighthouse):
    def test_accessibility_best_practices_and_seo_in_full(self):
        self.audit(self.server.url)


def lighthouse_report(lighthouse, url, preset, work):
    """Lighthouse's report (a dict) of url on the 'mobile' or 'desktop' preset."""
    path = os.path.join(work, 'lighthouse-%s.json' % preset)
    profile = tempfile.mkdtemp(prefix='zuzu-lighthouse-')
    flags = ['--headless', '--disable-gpu', '--user-data-dir=' + profile]
    if os.getuid() == 0:
        flags.append('--no-sandbox')
    args = [lighthouse, url, '--quiet', '--output=json', '--output-path=' + path,
            '--only-categories=performance,accessibility,best-practices,seo',
            '--chrome-flags=' + ' '.join(flags)]
    if preset == 'desktop':
        args.append('--preset=desktop')
    env = dict(os.environ, CHROME_PATH=shutil.which('chromium'), HOME=profile)
    try:
        subprocess.run(args, check=True, timeout=240, env=env, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    with open(path) as f:
        return json.load(f)


def failed_audits(report, category):
    return ['%s: %s' % (a['id'], report['audits'][a['id']].get('title'))
            for a in report['categories'][category]['auditRefs']
            if a['weight'] > 0 and report['audits'][a['id']]['score'] not in (None, 1)]


# The tritanopia palette (src/platform/present.cpp), as the canvas shows it.
TRITANOPIA = [0x000000, 0x0000AA, 0x00A700, 0x9BA399, 0x891A04, 0xAA00AA, 0x937350, 0xAAAAAA,
              0x504A4A, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF0034, 0xFF55FF, 0xEBD200, 0xFFFFFF]


class Choices(WebCase):
    def test_english_and_a_palette_chosen_on_the_page(self):
        # English as a choice kept from an earlier visit.
        self.browser.page('Page.addScriptToEvaluateOnNewDocument',
                          {'source': "localStorage.setItem('zuzu.language', 'en');"})
        game = Game(self.browser, self.server.url, {})
        reads = game.wait_for_key_wait(0)
        menu = game.screen()
        self.assertNotIn(255, menu, 'the menu in the original colours')
        self.assertEqual(self.browser.evaluate(
            'document.querySelector("input[name=language]:checked").value'), 'en')
        # A palette takes at once, on the whole picture, and changes no index of it.
        self.browser.evaluate(
            "(s => { s.value = 'tritanopia'; s.dispatchEvent(new Event('change')); })"
            "(document.getElementById('palette'))")
        game.wait('localStorage.getItem("zuzu.palette") === "tritanopia"', 'the choice kept')
        deadline = time.monotonic() + WAIT_S
        while game.screen(TRITANOPIA) != menu and time.monotonic() < deadline:
            time.sleep(0.05)
        shown = game.screen(TRITANOPIA)
        self.assertTrue(shown == menu, first_difference(shown, menu))
        # The English answers, for the touch buttons and the pad.
        reads = game.press('enter', reads)
        self.assertEqual(self.browser.evaluate('zuzuPage.yes + zuzuPage.no'), 'yn')
        self.assertPageClean()


# The page's speaker worklet alone, run in an offline audio context: it renders
# as fast as it can, and hands back every sample.
SPEAKER_PAGE = """<!doctype html>
<meta charset="utf-8">
<script>
window.speakerRun = async function(o) {
  const ctx = new OfflineAudioContext(1, o.frames, 48000);
  await ctx.audioWorklet.addModule('speaker_worklet.js');
  const wasm = await (await fetch('zuzu-speaker.wasm')).arrayBuffer();
  const node = new AudioWorkletNode(ctx, 'zuzu-speaker', {
    numberOfInputs: 0, outputChannelCount: [1],
    processorOptions: {wasm: wasm, volume: o.volume, model: o.model, latencyMs: o.latencyMs,
                       changes: o.changes}});
  node.connect(ctx.destination);
  const d = (await ctx.startRendering()).getChannelData(0);
  const out = new Int16Array(d.length);
  for (let i = 0; i < d.length; ++i) out[i] = Math.round(d[i] * 32768);
  const bytes = new Uint8Array(out.buffer);
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192)
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return btoa(s);
};
</script>
"""


def speaker_changes():
    """Three seconds of a race's sounds, [ns, hz], at times between samples:
    engine ticks of 3 ms in frames of 3 ms and some work, a lap beep of 50 ms,
    more ticks, the crash beep of 200 ms."""
    changes, ns, frame, random = [], 20_000_000 + 7, 0, 12345
    def work():
        nonlocal random
        random = (random * 1103515245 + 12345) % 2 ** 32
        return 5_000 + (random >> 8) % 60_000
    while ns < 2_000_000_000:
        tick = ns + work()
        if 1_000_000_000 <= tick < 1_050_000_000:
            changes += [[1_000_000_000 + 333, 200], [1_050_000_000 + 333, 0]]
            ns = 1_100_000_000
            continue
        if frame % 3 == 0:
            changes += [[tick, 40], [tick + 3_000_000, 0]]
        ns = tick + 3_000_000 + work()
        frame += 1
    changes += [[2_000_000_000 + 17, 200], [2_200_000_000 + 17, 0]]
    return changes


class SpeakerLikeTheDesktop(WebCase):
    FRAMES = 3 * 48000

    def test_the_page_plays_the_desktops_samples(self):
        page = os.path.join(self.work, 'page')
        os.makedirs(page)
        for f in ('speaker_worklet.js', 'zuzu-speaker.wasm'):
            shutil.copy(os.path.join(ARGS.web, f), page)
        with open(os.path.join(page, 'index.html'), 'w') as f:
            f.write(SPEAKER_PAGE)
        server = Server(page)
        try:
            game = Game(self.browser, server.url, {})
            game.wait('typeof window.speakerRun === "function"', 'the speaker page')
            changes = speaker_changes()
            listed = os.path.join(self.work, 'changes.txt')
            with open(listed, 'w') as f:
                f.writelines('%d %d\n' % (ns, hz) for ns, hz in changes)
            for model in (False, True):
                with self.subTest(model=model):
                    out = os.path.join(self.work, 'native-%d.raw' % model)
                    twin('speaker', listed, out, self.FRAMES, 100, int(model), 50)
                    native = array.array('h', read(out))
                    played = array.array('h', base64.b64decode(self.browser.evaluate(
                        'speakerRun(%s)' % json.dumps({
                            'frames': self.FRAMES, 'volume': 100, 'model': model,
                            'latencyMs': 50, 'changes': changes}))))
                    self.assertEqual(len(played), len(native))
                    self.assertGreater(max(native), 4000, 'the tones sound')
                    apart = [(i, played[i], native[i]) for i in range(len(native))
                             if abs(played[i] - native[i]) > 1]
                    self.assertEqual(apart[:5], [], '%d samples more than 1 apart' % len(apart))
                    print('model %s: %d samples, %d differ by 1' % (
                        model, len(native), sum(1 for p, q in zip(played, native) if p != q)))
            self.assertEqual(self.browser.errors(), [])
        finally:
            server.close()


class RaceLink(WebCase):
    """The autopilot's race, recorded natively, opened as a link: played and checked."""
    ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'

    def verdict(self, game):
        return game.wait('(t => t && !t.stale && window.zuzuRaceLink && '
                         'window.zuzuRaceLink.result)(window.zuzuTest)', 'the verdict on the link')

    def test_a_link_plays_its_race_and_says_it_came_out_the_same(self):
        out = os.path.join(self.work, 'twin')
        twin('link', out, 1)
        with open(os.path.join(out, 'link.json')) as f:
            native = json.load(f)
        link = native['link']
        game = Game(self.browser, self.server.url + '#r=' + link, {})
        result = self.verdict(game)
        sentence = result['sentence']
        print('the page on the link: ' + sentence)
        self.assertTrue(result['same'], sentence)
        self.assertIn('OVAL-1', sentence)
        for k, t in enumerate(native['lapTimes']):
            h = hundredths(t)
            self.assertIn('lap %d %d.%02d s' % (k + 1, h // 100, h % 100), sentence)
        self.assertIn('top speed %d km/h' % native['topSpeed'], sentence)
        shown = self.browser.evaluate("document.getElementById('race-link').textContent")
        self.assertIn(sentence, shown)
        self.assertEqual(game.state('races')[0]['frames'], native['frames'], 'frames in the page')
        # Any key goes on to the game: its title, then the menu's key wait.
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['esc'], type='rawKeyDown'))
        self.browser.page('Input.dispatchKeyEvent', dict(KEYS['esc'], type='keyUp'))
        game.wait('window.zuzuTest.readKeys >= 2 && window.zuzuTest.waiting', 'the menu after it')

        # One character changed, anywhere: refused with a sentence, nothing played.
        for at in (len(link) // 2, len(link) - 1):
            bad = link[:at] + self.ALPHABET[(self.ALPHABET.index(link[at]) + 1) % 64] + link[at + 1:]
            self.browser.evaluate('window.zuzuTest.stale = true')
            self.browser.page('Page.navigate', {'url': self.server.url + '?c=%d#r=%s' % (at, bad)})
            result = self.verdict(game)
            self.assertFalse(result['same'], 'character %d' % at)
            self.assertIn('This link holds no race that can be played: the link is',
                          result['sentence'])
            self.assertEqual(game.state('races') or [], [], 'no race run')
        self.assertPageClean()


class Board:
    """A real zuzu-board on 127.0.0.1 (a port the system chose), SQLite in `work`,
    serving the browser build at /play/."""

    def __init__(self, work, web):
        self.db = os.path.join(work, 'board.sqlite')
        self.log = open(os.path.join(work, 'board.log'), 'w')
        # Its private copy of the courses goes beside its log.
        env = dict(os.environ, TMPDIR=work)
        self.proc = subprocess.Popen(
            [ARGS.board, '--listen', '127.0.0.1:0', '--db', 'sqlite:' + self.db,
             '--courses', ARGS.game, '--web', web], stdout=subprocess.PIPE, stderr=self.log,
            env=env, text=True)
        line = self.proc.stdout.readline()
        if 'http://' not in line:
            self.close()
            raise AssertionError('the board did not start: %r' % line)
        self.port = int(line.rsplit(':', 1)[1].strip().rstrip('/'))
        self.origin = 'http://127.0.0.1:%d' % self.port
        self.page = self.origin + '/play/index.html'

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()

    def ask(self, path, body=None, headers=None):
        """(status, parsed JSON or bytes) of one request."""
        request = urllib.request.Request(self.origin + path, data=body, headers=headers or {},
                                         method='POST' if body is not None else 'GET')
        try:
            with urllib.request.urlopen(request, timeout=WAIT_S) as r:
                status, data, kind = r.status, r.read(), r.headers.get('Content-Type', '')
        except urllib.error.HTTPError as e:
            status, data, kind = e.code, e.read(), e.headers.get('Content-Type', '')
        return status, json.loads(data) if kind.startswith('application/json') else data

    def send(self, replay, name):
        status, lap = self.ask('/api/v1/laps?name=' + urllib.parse.quote(name), replay,
                               {'Content-Type': 'application/octet-stream'})
        assert status == 201, (status, lap)
        return lap

    def laps(self, course):
        status, laps = self.ask('/api/v1/courses/%d/laps' % course)
        assert status == 200, (status, laps)
        return laps


def recorded_at(replay, seconds):
    """The same race, recorded at another time: another file, the same lap."""
    data = bytearray(replay[:-4])
    data[36:44] = seconds.to_bytes(8, 'little', signed=True)
    return bytes(data) + zlib.crc32(data).to_bytes(4, 'little')


def autopilot_replay(work, course, stand=0):
    """The autopilot's three laps, after `stand` frames on the start line."""
    out = os.path.join(work, 'twin-%d-%d' % (course, stand))
    twin('link', out, course, stand)
    return read(os.path.join(out, 'race.rpl'))


# The world section as a reader meets it: its heading, its table's caption and
# rows (the cells' text and the row's colour), and every other line.
WORLD_TEXT = """(() => {
    const box = document.getElementById('world');
    if (!box || box.hidden) return null;
    const table = box.querySelector('table');
    return {
        heading: box.querySelector('h2') && box.querySelector('h2').textContent,
        caption: table && table.caption.textContent,
        header: table ? [...table.rows[0].cells].map(c => c.textContent) : [],
        rows: table ? [...table.rows].slice(1).map(r => ({
            cells: [...r.cells].map(c => c.textContent), colour: getComputedStyle(r).color}))
            : [],
        lines: [...box.querySelectorAll('p')].map(p => p.textContent)};
})()"""


class WorldCase(WebCase):
    """The page served by a real board."""

    def setUp(self):
        super().setUp()
        if not ARGS.board:
            self.skipTest('no zuzu-board in this build')
        self.board = Board(self.work, ARGS.web)

    def tearDown(self):
        self.board.close()
        super().tearDown()

    def assertPageClean(self, origin=None):
        """No script error, and no address but the board's own."""
        self.assertEqual(self.browser.errors(), [])
        own = (origin or self.board.origin) + '/'
        elsewhere = [u for u in self.browser.requested()
                     if not u.startswith((own, 'data:', 'blob:', 'about:'))]
        self.assertEqual(elsewhere, [], 'the page asked other hosts')

    def world(self, game, what, test):
        """Waits until the world section satisfies `test`; returns what it shows."""
        deadline = time.monotonic() + WAIT_S
        shown = None
        while time.monotonic() < deadline:
            shown = self.browser.evaluate(WORLD_TEXT)
            if shown is not None and test(shown):
                return shown
            time.sleep(0.05)
        self.fail('waited for %s; the world section shows %s' % (what, shown))


def lap_time(t):
    return '%d:%d:%d' % (t // 6000 % 60, t // 100 % 60, t % 100)


class WorldTable(WorldCase):
    def test_the_table_of_the_chosen_course_is_the_boards(self):
        oval, second = autopilot_replay(self.work, 1), autopilot_replay(self.work, 2)
        self.board.send(oval, 'Mäkelä')
        self.board.send(recorded_at(oval, 1_800_000_000), '<b>Ville</b>')
        self.board.send(second, 'Kaisa')
        game = Game(self.browser, self.board.page, {})
        reads = game.wait_for_key_wait(0)
        for course, title, presses in ((1, 'OVAL-1', []), (2, None, ['down']),
                                       (3, None, ['down']), (1, 'OVAL-1', ['up', 'up'])):
            for word in presses:
                reads = game.press(word, reads)
            laps = self.board.laps(course)
            with self.subTest(course=course):
                if not laps:
                    shown = self.world(game, 'course %d without laps' % course,
                                       lambda w: w['lines'] and 'yet' in w['lines'][0])
                    self.assertIsNone(shown['caption'])
                    continue
                expected = [[str(l['place']), l['name'], lap_time(l['hundredths']),
                             '%d km/h' % l['top_speed']] for l in laps]
                shown = self.world(game, "course %d's table" % course,
                                   lambda w: [r['cells'] for r in w['rows']] == expected)
                self.assertEqual(shown['heading'], 'World table')
                self.assertEqual(shown['header'], ['Place', 'Name', 'Time', 'Top speed'])
                if title:
                    self.assertEqual(shown['caption'], title)
                # In the menu's green, the one its courses are drawn in.
                self.assertEqual({r['colour'] for r in shown['rows']}, {'rgb(0, 170, 0)'})
        # A name is text, never markup.
        self.assertEqual(self.browser.evaluate(
            "document.querySelectorAll('#world b').length"), 0)
        self.assertPageClean()

    def test_a_page_from_a_static_host_shows_no_table_and_asks_no_board(self):
        game = Game(self.browser, self.server.url, {})
        game.wait_for_key_wait(0)
        game.wait('window.zuzuWorld && window.zuzuWorld.course === 1', 'the course told')
        # board.json has answered "no board" by now, or never will.
        game.wait('performance.getEntriesByName(new URL("board.json", location).href).length',
                  'board.json asked')
        time.sleep(0.5)
        self.assertTrue(self.browser.evaluate("document.getElementById('world').hidden"))
        self.assertEqual([u for u in self.browser.requested() if '/api/' in u], [])
        WebCase.assertPageClean(self)


def bytes_of(browser, expression):
    """A Uint8Array the page holds (or a promise of one), or None."""
    data = browser.evaluate('''(async () => {
        const d = await (%s);
        if (!d) return null;
        let s = '';
        for (let i = 0; i < d.length; i += 8192)
            s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
        return btoa(s);
    })()''' % expression)
    return None if data is None else base64.b64decode(data)


# The page's offer of the last race's file (Settings, Replays).
LAST_RACE_HIDDEN = "document.getElementById('last-race').hidden"
LAST_RACE_TEXT = "document.getElementById('last-race-file').textContent"
LAST_RACE_FILE = ("fetch(document.getElementById('last-race-file').href)"
                  ".then(r => r.arrayBuffer()).then(b => new Uint8Array(b))")


def seconds(h):
    return '%d.%02d s' % (h // 100, h % 100)


class EveryCourse(WebCase):
    """The autopilot's race on each of the twelve courses, in one game as a player
    races them one after the other: recorded in the page, the replay is the
    desktop's file of the same race and passes its check; and each of the
    desktop's races, opened in the page as a link, re-runs exactly there."""
    NAME = 'Mäkelä'
    CLOCK = 12 * 3600 * 1000

    def native(self):
        out = os.path.join(self.work, 'twin')
        twin('courses', out, self.CLOCK, self.NAME)
        with open(os.path.join(out, 'courses.json')) as f:
            return out, json.load(f)

    def test_every_course_recorded_in_the_page_is_the_desktops_replay(self):
        out, races = self.native()
        self.assertEqual([r['track'] for r in races], list(range(1, 13)))
        self.browser.page('Page.addScriptToEvaluateOnNewDocument', {'source': (
            'window.zuzuRaces = []; window.addEventListener("zuzu-last-race", e => '
            'zuzuRaces.push([e.detail.track, e.detail.place, e.detail.name]));')})
        # Races at the machine's speed: the frame clock holds no real time here.
        game = Game(self.browser, self.server.url, {'fast': True, 'raceClock': self.CLOCK})
        reads = game.wait_for_key_wait(0)
        self.assertIsNone(self.browser.evaluate('window.zuzuLastRace || null'))
        checked = os.path.join(self.work, 'page')
        os.makedirs(checked)
        for n, native in enumerate(races):
            stem = native['stem']
            for word in (['down'] if n else []) + ['enter']:
                reads = game.press(word, reads)
            self.browser.evaluate('window.zuzuTest.script = %s' % json.dumps(native['script']))
            # k starts the race, held through it: its release would be the race's
            # to hear, a byte the desktop's race was not given.
            k = key_events('t:k')[0]
            self.browser.page('Input.dispatchKeyEvent', dict(k, type='keyDown'))
            reads = game.wait_for_key_wait(reads)  # the name entry
            self.browser.page('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': 'k',
                                                         'code': 'KeyK'})
            self.assertEqual(game.state('races')[n]['frames'], native['frames'], stem)
            ended = self.browser.evaluate(
                '(r => [r.track, r.stem, r.placed, r.place, r.bestLap])(zuzuLastRace)')
            self.assertEqual(ended, [native['track'], stem, False, 0,
                                     min(hundredths(t) for t in native['lapTimes'])])
            page = bytes_of(self.browser, 'zuzuLastRace.bytes')
            desktop = read(os.path.join(out, stem + '.rpl'))
            when = int.from_bytes(page[36:44], 'little', signed=True)
            self.assertLessEqual(abs(when - time.time()), 600, 'recorded now')
            self.assertTrue(page == recorded_at(desktop, when), '%s: the replay: %d bytes, the '
                            "desktop's %d" % (stem, len(page), len(desktop)))
            path = os.path.join(checked, stem + '.rpl')
            with open(path, 'wb') as f:
                f.write(page)
            self.check_natively(path)
            # The name, and the page says where the lap now stands.
            reads = game.press('t:' + self.NAME + '\r', reads)
            self.assertEqual(self.browser.evaluate(
                '(r => [r.placed, r.place, r.name, r.bytes.length])(zuzuLastRace)'),
                [True, 1, self.NAME, len(page)], stem)
            reads = game.press('t:q', reads)
            if n == 0:
                # The file is offered only to a player who asks for replays.
                self.assertTrue(self.browser.evaluate(LAST_RACE_HIDDEN))
                self.browser.evaluate("document.getElementById('replays').click()")
                self.assertEqual(self.browser.evaluate(LAST_RACE_TEXT),
                                 'Save the last race, on OVAL-1 (best lap %s)' % seconds(
                                     min(hundredths(t) for t in native['lapTimes'])))
                self.assertEqual(bytes_of(self.browser, LAST_RACE_FILE), page)
        # Given up at once: kept all the same, with no lap to place.
        self.browser.evaluate('window.zuzuTest.script = [[10, 1]]')
        reads = game.press('enter', reads)
        reads = game.press('t:k', reads)  # the results
        self.assertEqual(self.browser.evaluate('zuzuPage.yes + zuzuPage.no'), 'cq')
        self.assertEqual(self.browser.evaluate(
            '(r => [r.track, r.placed, r.bestLap])(zuzuLastRace)'), [12, False, 0])
        path = os.path.join(checked, 'given-up.rpl')
        with open(path, 'wb') as f:
            f.write(bytes_of(self.browser, 'zuzuLastRace.bytes'))
        self.assertIn('10 frames', self.check_natively(path))
        self.assertFalse(self.browser.evaluate(LAST_RACE_HIDDEN))
        self.assertTrue(self.browser.evaluate(LAST_RACE_TEXT).endswith('(no lap)'))
        self.assertEqual(bytes_of(self.browser, LAST_RACE_FILE),
                         bytes_of(self.browser, 'zuzuLastRace.bytes'))
        self.assertEqual(self.browser.evaluate('zuzuRaces'),
                         [e for t in range(1, 13) for e in ([t, 0, ''], [t, 1, self.NAME])] +
                         [[12, 0, '']])
        self.assertPageClean()

    def test_an_hour_on_the_start_line_is_kept(self):
        """A race left standing longer than the page's first memory holds: the page
        grows it, and keeps the race whole. In English, which the file keeps."""
        self.browser.page('Page.addScriptToEvaluateOnNewDocument',
                          {'source': "localStorage.setItem('zuzu.language', 'en');"})
        frames = 1_300_000  # 65 minutes of 3 ms frames
        game = Game(self.browser, self.server.url, {'fast': True, 'script': [[frames, 1]]})
        reads = game.wait_for_key_wait(0)
        reads = game.press('enter', reads)
        reads = game.press('t:n', reads)  # no sound; then the results
        self.assertEqual(game.state('races')[0]['frames'], frames)
        self.assertEqual(bytes_of(self.browser, 'zuzuLastRace.bytes')[71], 1, 'in English')
        self.assertLastRaceChecks(frames)
        self.assertPageClean()

    def test_every_desktop_race_re_runs_exactly_in_the_page(self):
        out, races = self.native()
        game = Game(self.browser, 'about:blank', {'fast': True})
        for n, native in enumerate(races):
            with self.subTest(course=native['stem']):
                self.browser.evaluate('window.zuzuTest && (window.zuzuTest.stale = true)')
                self.browser.page('Page.navigate', {
                    'url': self.server.url + '?n=%d#r=%s' % (n, native['link'])})
                result = game.wait('(t => t && !t.stale && window.zuzuRaceLink && '
                                   'window.zuzuRaceLink.result)(window.zuzuTest)',
                                   'the verdict on %s' % native['stem'])
                self.assertTrue(result['same'], result['sentence'])
                self.assertEqual(game.state('races')[0]['frames'], native['frames'])
                # The car's every point as the desktop's, and its last screen.
                replay = bytes_of(self.browser, 'zuzuRaceLink.result.replay')
                self.assertTrue(replay == read(os.path.join(out, native['stem'] + '.rpl')),
                                "the race re-run in the page is not the desktop's")
        self.assertPageClean()


def replay_points(replay):
    """The car's point after each frame's pause, [(x, y)], from a replay file."""
    frames = int.from_bytes(replay[112:116], 'little')
    at = len(replay) - 4 - 4 * frames
    return [(int.from_bytes(replay[at + 4 * i:at + 4 * i + 2], 'little', signed=True),
             int.from_bytes(replay[at + 4 * i + 2:at + 4 * i + 4], 'little', signed=True))
            for i in range(frames)]


def moved_point(replay, frame):
    """The replay with the car one pixel aside in `frame` (from 1), its checksum
    mended: a whole file whose race does not come out as it says."""
    frames = int.from_bytes(replay[112:116], 'little')
    data = bytearray(replay[:-4])
    at = len(replay) - 4 - 4 * frames + 4 * (frame - 1)
    x = int.from_bytes(data[at:at + 2], 'little', signed=True) + 1
    data[at:at + 2] = x.to_bytes(2, 'little', signed=True)
    return bytes(data) + zlib.crc32(data).to_bytes(4, 'little')


class WorldRecordGhost(WorldCase):
    """Race the record: the board's best lap of the course races beside the player,
    checked in a second instance of the game before it is drawn."""
    HOLD = 300
    GREY = 8

    def held_race(self, game, reads):
        """Starts the race and waits for the hold at frame HOLD: the ghost's report
        and the canvas's pixels then."""
        reads = game.press('enter', reads)
        for event in key_events('t:k'):
            self.browser.page('Input.dispatchKeyEvent', dict(event, type='keyDown'))
            self.browser.page('Input.dispatchKeyEvent',
                              {k: v for k, v in dict(event, type='keyUp').items() if k != 'text'})
        game.wait('window.zuzuTest.held', 'the hold at frame %d' % self.HOLD)
        ghost, canvas = game.state('ghost'), game.screen()
        self.browser.evaluate('window.zuzuTest.holdAtFrame = 0')
        # Esc has ended the race; the results ask for c or q.
        reads = game.wait_for_key_wait(reads)
        self.browser.evaluate('window.zuzuTest.ghost = null; window.zuzuTest.holdAtFrame = %d'
                              % self.HOLD)
        return ghost, canvas, reads

    def grey_near(self, canvas, x, y):
        return sum(1 for v in range(y - 4, y + 5) for u in range(x - 4, x + 5)
                   if 0 <= u < WIDTH and 0 <= v < HEIGHT and canvas[v * WIDTH + u] == self.GREY)

    def race_the_record(self, game, expect):
        self.world(game, 'the record in the table', lambda w: w['rows'])
        self.browser.evaluate("document.getElementById('world-ghost').click()")
        return self.world(game, 'the record checked',
                          lambda w: any(expect in line for line in w['lines']))

    def test_the_record_races_beside_the_player_and_a_failing_one_never(self):
        record = autopilot_replay(self.work, 1)
        lap = self.board.send(record, 'Mäkelä')
        points = replay_points(record)
        # The player stands on the start line while the record drives off; Esc
        # ends the race.
        hook = {'holdAtFrame': self.HOLD, 'script': [[self.HOLD + 100, 1]]}
        game = Game(self.browser, self.board.page, hook)
        reads = game.wait_for_key_wait(0)
        shown = self.race_the_record(game, 'dim line')
        self.assertIn("Mäkelä's record, %s" % lap_time(lap['hundredths']), shown['lines'][-1])
        self.assertEqual(self.browser.evaluate(
            "document.getElementById('world-ghost').getAttribute('aria-pressed')"), 'true')
        ghost, canvas, reads = self.held_race(game, reads)
        self.assertIsNotNone(ghost, 'no ghost drawn')
        frame, x, y = ghost
        # The frames the race has counted by this pause, as the desktop's ghost.
        self.assertEqual(frame, self.HOLD - 1)
        self.assertEqual((x, y), points[frame - 1], "the record's point of that frame")
        self.assertNotEqual(points[frame - 1], points[0], 'the record has driven off')
        drawn = self.grey_near(canvas, x, y)
        self.assertGreaterEqual(drawn, 7, 'the dim line on the canvas')

        # On another course the record of OVAL-1 does not race.
        for word in ('t:q', 'down'):
            reads = game.press(word, reads)
        self.world(game, "the next course's table", lambda w: w['lines'] and 'yet' in w['lines'][0])
        ghost, _, reads = self.held_race(game, reads)
        self.assertIsNone(ghost, "OVAL-1's ghost on OFF ROAD")

        # The board now serves a replay whose race does not come out as it says.
        db = sqlite3.connect(self.board.db)
        with db:
            db.execute('UPDATE laps SET replay = ? WHERE id = ?',
                       (moved_point(record, 10), lap['id']))
        db.close()
        self.browser.evaluate('window.zuzuTest.stale = true')
        self.browser.page('Page.reload', {'ignoreCache': True})
        reads = game.wait_for_key_wait(0)
        shown = self.race_the_record(game, 'not drawn')
        self.assertIn('did not come out the same', shown['lines'][-1])
        self.assertIn('frame 10', shown['lines'][-1])
        self.assertEqual(self.browser.evaluate(
            "document.getElementById('world-ghost').getAttribute('aria-pressed')"), 'false')
        ghost, canvas, reads = self.held_race(game, reads)
        self.assertIsNone(ghost, 'a ghost drawn from a replay that failed the check')
        self.assertLess(self.grey_near(canvas, x, y), drawn - 5, 'no dim line where it was')
        self.assertPageClean()

    def test_a_record_longer_than_half_an_hour_is_checked_whole(self):
        # 25 minutes on the start line, then three laps: a race the board takes
        # (under 2 MiB) that the headless twin's own bounds for a test would cut off.
        record = autopilot_replay(self.work, 1, stand=506_000)
        self.board.send(record, 'Sitkeä')
        game = Game(self.browser, self.board.page, {})
        game.wait_for_key_wait(0)
        shown = self.race_the_record(game, 'record')
        self.assertIn("Sitkeä's record", shown['lines'][-1])
        self.assertIn('dim line', shown['lines'][-1])
        self.assertPageClean()


class WorldAudit(WorldCase, Lighthouse):
    def test_the_page_with_its_world_table_in_full(self):
        """Lighthouse on the page a board serves, its world table shown."""
        self.board.send(autopilot_replay(self.work, 1), 'Mäkelä')
        for preset, report in self.audit(self.board.page).items():
            # Audited with the table there: the board gave it during the load.
            asked = [(i['url'], i.get('statusCode'))
                     for i in report['audits']['network-requests']['details']['items']]
            self.assertIn((self.board.origin + '/api/v1/courses/1/laps', 200), asked, preset)


class WorldSend(WorldCase):
    """A lap placed in the page's own table goes to the board with one button."""
    NAME = 'Mäkelä'
    CLOCK = 12 * 3600 * 1000

    def send_button(self):
        return self.browser.evaluate('(b => b && {disabled: b.disabled, text: b.textContent})'
                                     "(document.getElementById('world-send'))")

    def test_a_placed_lap_is_sent_and_the_board_then_lists_it(self):
        out = os.path.join(self.work, 'twin')
        twin('race', out, 1, 'k', 3, self.NAME, self.CLOCK)
        with open(os.path.join(out, 'race.json')) as f:
            native = json.load(f)
        game = Game(self.browser, self.board.page, {'fast': True, 'raceClock': self.CLOCK,
                                                    'script': native['script']})
        reads = game.press('enter', game.wait_for_key_wait(0))
        # k held through the race, as the twin's race was given none of it.
        k = key_events('t:k')[0]
        self.browser.page('Input.dispatchKeyEvent', dict(k, type='keyDown'))
        reads = game.wait_for_key_wait(reads)  # the name entry
        self.browser.page('Input.dispatchKeyEvent', {'type': 'keyUp', 'key': 'k', 'code': 'KeyK'})
        # Nothing to send before the lap stands in the page's table.
        self.assertIsNone(self.send_button())
        reads = game.press('t:' + self.NAME + '\r', reads)
        game.wait('window.zuzuLastRace && zuzuLastRace.placed', 'the lap placed')
        best = self.browser.evaluate('zuzuLastRace.bestLap')
        shown = self.world(game, 'the send button', lambda w: self.send_button())
        self.assertEqual(self.send_button(), {'disabled': False,
                                              'text': 'Send my lap to the world board'})
        self.assertIn('%s, %s, place 1 in this browser\'s table.' % (self.NAME, lap_time(best)),
                      shown['lines'])
        self.assertEqual(self.board.laps(1), [])
        self.browser.evaluate("document.getElementById('world-send').click()")
        shown = self.world(game, "the board's answer",
                           lambda w: 'Place 1 on the world board.' in w['lines'] and w['rows'])
        laps = self.board.laps(1)
        self.assertEqual([(l['name'], l['hundredths']) for l in laps], [(self.NAME, best)])
        # The board's table shows it, the sent lap in the game's yellow; sent once.
        self.assertEqual([r['cells'][1] for r in shown['rows']], [self.NAME])
        self.assertEqual(shown['rows'][0]['colour'], 'rgb(255, 255, 85)')
        self.assertTrue(self.send_button()['disabled'])
        # What went is the race the page recorded, byte for byte.
        status, sent = self.board.ask('/api/v1/laps/%d/replay' % laps[0]['id'])
        self.assertEqual(status, 200)
        self.assertTrue(sent == bytes_of(self.browser, 'zuzuLastRace.bytes'))
        self.assertPageClean()


CASES = {'title_and_menu': TitleAndMenu, 'three_laps_oval': ThreeLapsOnOval,
         'one_lap_banana': OneLapOnBanana, 'phone_touch': PhoneByTouch,
         'phone_name': PhoneNameEntry,
         'gamepad': GamepadDrives, 'scale': Scale, 'play_again': PlayAgain,
         'offline': Offline, 'lighthouse': Audit, 'choices': Choices,
         'speaker': SpeakerLikeTheDesktop,
         'race_link': RaceLink, 'world_table': WorldTable,
         'every_course': EveryCourse, 'world_ghost': WorldRecordGhost,
         'world_send': WorldSend, 'world_lighthouse': WorldAudit}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('case', choices=sorted(CASES))
    parser.add_argument('--web', required=True)
    parser.add_argument('--twin', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--npm-bin', help="the npm test helpers' .bin (make npm-deps)")
    parser.add_argument('--board', help='zuzu-board, for the page a board serves')
    parser.add_argument('--game', help="the native build's courses, which the board believes "
                        "laps on and zuzu-replay checks them on (build/game)")
    parser.add_argument('--replay-tool', help='zuzu-replay, for the check')
    ARGS = parser.parse_args()
    missing = [what for what, ok in (
        ('the web build (make web)', os.path.exists(os.path.join(ARGS.web, 'zuzu.wasm'))),
        ('chromium', shutil.which('chromium'))) if not ok]
    if missing:
        print('missing: ' + ', '.join(missing))
        sys.exit(1 if os.environ.get('ZUZU_WEB_REQUIRED') else 77)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(CASES[ARGS.case])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
