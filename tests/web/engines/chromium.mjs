// SPDX-License-Identifier: MIT
// Chromium (Debian's chromium) through playwright-core: the calls the web
// test makes of an engine (see web_test.mjs for what they do).
import { createRequire } from 'node:module';
import { join } from 'node:path';

export async function launch({ modules }) {
  const { chromium } = createRequire(join(modules, 'node_modules'))('playwright-core');
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  return {
    version: `Chromium ${browser.version()}`,
    browser,
    async open({ width, height }) {
      const context = await browser.newContext({ viewport: { width, height }, acceptDownloads: true });
      const page = await context.newPage();
      const problems = [];
      const requests = [];
      context.on('request', (request) => requests.push(request.url()));
      page.on('console', (message) => {
        if (message.type() === 'error' || /Content.Security.Policy|Refused to/i.test(message.text())) {
          problems.push(`console ${message.type()}: ${message.text()}`);
        }
      });
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      return {
        problems,
        requests,
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        setFiles: (selector, paths) => page.setInputFiles(selector, paths),
        screenshot: (path) => page.screenshot({ path, fullPage: true }),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}
