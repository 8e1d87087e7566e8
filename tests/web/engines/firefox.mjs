// SPDX-License-Identifier: MIT
// Firefox ESR (Debian's firefox-esr) through puppeteer-core over WebDriver
// BiDi, on the X display given (without one, headless Firefox has no
// WebGL): the calls the web test makes of an engine (see web_test.mjs).
// Firefox reports policy violations as page errors, not console messages;
// the requests are not seen (null).
import { mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

export async function launch({ modules, work, display }) {
  const puppeteer = createRequire(join(modules, 'node_modules'))('puppeteer-core');
  const downloads = mkdtempSync(join(work, 'firefox-downloads-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    env: { ...process.env, DISPLAY: display },
    extraPrefsFirefox: {
      'browser.download.dir': downloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
    },
  });
  return {
    version: `Firefox ${(await browser.version()).replace(/^firefox\//i, '')}`,
    async open({ width, height }) {
      const context = await browser.createBrowserContext({ downloadBehavior: { policy: 'allow', downloadPath: downloads } });
      const page = await context.newPage();
      await page.setViewport({ width, height });
      const problems = [];
      page.on('console', (message) => {
        if (message.type() === 'error' || /Content.Security.Policy|Refused to/i.test(message.text())) {
          problems.push(`console ${message.type()}: ${message.text()}`);
        }
      });
      page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
      return {
        problems,
        // BiDi's network events leave file: loads out: the requests are not
        // seen.
        requests: null,
        goto: (url) => page.goto(url),
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        setFiles: async (selector, paths) => (await page.$(selector)).uploadFile(...paths),
        screenshot: (path) => page.screenshot({ path, fullPage: true }),
        close: () => context.close(),
      };
    },
    close: () => browser.close(),
  };
}
