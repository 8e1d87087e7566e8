// SPDX-License-Identifier: MIT
// WebKitGTK (Debian's webkit2gtk-driver and its MiniBrowser) through
// selenium-webdriver over WebDriver classic, on the X display given
// (MiniBrowser has no headless mode): the calls the web test makes of an
// engine (see web_test.mjs). WebDriver classic shows neither the console
// nor the requests: no problems of its own (what the page records stands
// for them) and the requests not seen (null). MiniBrowser makes no window
// narrower than 447 px.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { join } from 'node:path';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// A TCP port nothing listens on now.
const freePort = () => new Promise((resolve, reject) => {
  const server = createServer().listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  }).on('error', reject);
});

export async function launch({ modules, work, display }) {
  const { Builder, By, Capabilities } = createRequire(join(modules, 'node_modules'))('selenium-webdriver');
  const home = mkdtempSync(join(work, 'webkit-home-'));
  // WebKitWebDriver, started again when a session does not come: on a
  // loaded machine a new MiniBrowser has been seen never to answer, and
  // the request for its session then waits for ever.
  let server = null;
  let port = 0;
  const start = async () => {
    if (server) server.kill('SIGKILL');
    port = await freePort();
    server = spawn(process.env.WEBKITWEBDRIVER || '/usr/bin/WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, DISPLAY: display, HOME: home }, stdio: 'ignore',
    });
  };
  await start();
  const SESSION_SECONDS = 90;
  const build = () => new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(new Capabilities({
    browserName: 'MiniBrowser',
    'webkitgtk:browserOptions': {
      binary: process.env.MINIBROWSER || MINIBROWSER,
      args: ['--automation'],
    },
  })).build();
  const within = (promise, seconds) => {
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`no WebKit session within ${seconds} s`)), seconds * 1000);
    });
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
  };
  const session = async () => {
    for (let restarts = 0; ; ++restarts) {
      const started = Date.now();
      for (;;) {
        try {
          return await within(build(), SESSION_SECONDS);
        } catch (error) {
          // Refused while the driver starts: again shortly. No answer at
          // all: the driver and its browsers started afresh, twice at most.
          if (Date.now() - started >= SESSION_SECONDS * 1000 || /no WebKit session/.test(error.message)) {
            if (restarts >= 2) throw error;
            break;
          }
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      }
      await start();
    }
  };
  const first = await session();
  const version = `WebKitGTK ${(await first.getCapabilities()).get('browserVersion')}`;
  await first.quit();
  return {
    version,
    async open({ width, height }) {
      const driver = await session();
      // The window's size, less what is not the page's.
      await driver.manage().window().setRect({ width, height });
      const inner = await driver.executeScript('return [innerWidth, innerHeight]');
      await driver.manage().window().setRect({ width: 2 * width - inner[0], height: 2 * height - inner[1] });
      return {
        problems: [],
        requests: null,
        goto: (url) => driver.get(url),
        evaluate: (fn, arg) => driver.executeScript(`return (${fn}).apply(null, arguments)`, arg),
        setFiles: (selector, paths) => driver.findElement(By.css(selector)).sendKeys(paths.join('\n')),
        // The window's view alone: WebDriver classic has no whole page's.
        screenshot: async (path) => writeFileSync(path, Buffer.from(await driver.takeScreenshot(), 'base64')),
        close: () => driver.quit(),
      };
    },
    async close() {
      server.kill();
    },
  };
}
