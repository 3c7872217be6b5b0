#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The browser page's speed as Lighthouse measures it, on its phone preset (a
slow phone on a slow network, simulated) and its desktop one: the performance
score and the paints, over RUNS loads each, the page served from 127.0.0.1.

    web_lighthouse.py WEB_DIR NPM_BIN [RUNS]
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import web_test  # noqa: E402

AUDITS = [('first-contentful-paint', 'first paint'),
          ('largest-contentful-paint', 'largest paint'),
          ('total-blocking-time', 'blocking'),
          ('speed-index', 'speed index')]


def main():
    web, npm_bin = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    lighthouse = os.path.join(npm_bin, 'lighthouse')
    server = web_test.Server(web)
    work = tempfile.mkdtemp(prefix='zuzu-bench-lighthouse-')
    try:
        for preset in ('mobile', 'desktop'):
            scores, values = [], {a: [] for a, _ in AUDITS}
            for _ in range(runs):
                report = web_test.lighthouse_report(lighthouse, server.url, preset, work)
                scores.append(report['categories']['performance']['score'])
                for audit, _ in AUDITS:
                    values[audit].append(report['audits'][audit]['numericValue'])
            line = '%-8s performance %.2f (%.2f to %.2f)' % (
                preset, statistics.median(scores), min(scores), max(scores))
            for audit, name in AUDITS:
                line += ', %s %.0f ms' % (name, statistics.median(values[audit]))
            print(line)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
