// SPDX-License-Identifier: MIT
// The web page (scripts/web) in headless Chromium, driven as a user drives
// it: pictures that ImageMagick makes here, given through the page's file
// input, the options set through its controls, the files downloaded from
// its links. What it gives is held against img2rle16 on the same files with
// the same options: the same bytes for 8-bit PNGs and BMPs, every pixel
// within one level where the browser decodes differently (JPEG, 16-bit
// PNG), the same summary and the same refusals. Also: the panel's view
// against the stream decoded by unrle16, the zip's contents, keyboard use,
// the page at 200% zoom, and that the page asked for nothing from anywhere.
// It ends by taking the README's screenshot.
//
// Environment: RLE16_PAGE (the page), RLE16_PROGRAMS (the folder of
// img2rle16 and unrle16), RLE16_NODE_MODULES (where playwright-core is
// installed), RLE16_WORK (a scratch folder), RLE16_SCREENSHOT (the PNG to
// write), CHROMIUM (default /usr/bin/chromium).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}
const PAGE = pathToFileURL(setting('RLE16_PAGE')).href;
const IMG2RLE16 = join(setting('RLE16_PROGRAMS'), 'img2rle16');
const UNRLE16 = join(setting('RLE16_PROGRAMS'), 'unrle16');
const WORK = setting('RLE16_WORK');
const SCREENSHOT = setting('RLE16_SCREENSHOT');
const { chromium } = createRequire(join(setting('RLE16_NODE_MODULES'), 'node_modules'))('playwright-core');

const PICTURES = join(WORK, 'pictures');

// --- The pictures ----------------------------------------------------------------

// Each picture ImageMagick makes: its file and convert's arguments. Sizes
// are odd, so that no row is a whole number of blocks.
const GRADIENT = ['-size', '97x61', 'gradient:#204080-#e0c020', '-seed', '1', '-region', '30x20+10+10',
                  '+noise', 'Random', '+region'];
const MADE = {
  'rgb8.png': [...GRADIENT, '-depth', '8', 'PNG24:rgb8.png'],
  'palette.png': ['-size', '50x40', 'xc:none', '-fill', '#e02020', '-draw', 'circle 25,20 25,5',
                  '-fill', '#2040c080', '-draw', 'rectangle 0,0 12,12', 'PNG8:palette.png'],
  // Every level of alpha over random colours.
  'alpha.png': ['-seed', '2', '-size', '128x64', 'xc:gray', '+noise', 'Random',
                '(', '-size', '64x128', 'gradient:white-black', '-rotate', '90', ')',
                '-alpha', 'off', '-compose', 'CopyOpacity', '-composite', 'PNG32:alpha.png'],
  // Grey of 4 bits, interlaced; grey with alpha.
  'grey4.png': ['-size', '33x21', 'gradient:black-white', '-type', 'Grayscale', '-depth', '4', '-interlace', 'PNG',
                'PNG:grey4.png'],
  'greyalpha.png': ['-size', '33x21', 'gradient:gray20-white', '(', '-size', '21x33', 'gradient:white-gray10',
                    '-rotate', '90', ')', '-alpha', 'off', '-compose', 'CopyOpacity', '-composite',
                    '-type', 'GrayscaleAlpha', '-depth', '8', 'PNG:greyalpha.png'],
  'picture.bmp': [...GRADIENT, '-type', 'TrueColor', 'BMP3:picture.bmp'],
  'deep.png': [...GRADIENT, 'PNG48:deep.png'],
  'photo.jpg': [...GRADIENT, '-quality', '85', 'photo.jpg'],
  '1st logo (v2).png': ['-size', '40x24', 'xc:#336699', '-fill', '#f0f0f0', '-draw', 'rectangle 5,5 20,18',
                        '-depth', '8', 'PNG24:1st logo (v2).png'],
  // Wider and taller than the tiles the page reads through WebGL (4096).
  'wide.png': ['-seed', '3', '-size', '4099x3', 'xc:gray', '+noise', 'Random', '-channel', 'A', '+noise', 'Random',
               '+channel', 'PNG32:wide.png'],
  'tall.png': ['-seed', '4', '-size', '3x4099', 'xc:gray', '+noise', 'Random', '-channel', 'A', '+noise', 'Random',
               '+channel', 'PNG32:tall.png'],
  'alpha.bmp': ['alpha.png', 'BMP:alpha.bmp'],
  'nuit étoilée.png': ['-size', '24x16', 'gradient:#101848-#f0e0a0', '-depth', '8', 'PNG24:nuit étoilée.png'],
  // Read by the page only: a GIF of two frames, a lossless WebP.
  'frames.gif': ['-delay', '20', '(', '-size', '40x30', 'xc:#d03030', '-fill', '#3050d0', '-draw', 'circle 20,15 20,4', ')',
                 '(', '-size', '40x30', 'xc:#30d030', ')', 'frames.gif'],
  'lossless.webp': [...GRADIENT, '-define', 'webp:lossless=true', 'lossless.webp'],
  'screen.png': ['-size', '160x96', 'gradient:#0b3d91-#8fd3ff', '-fill', '#ffd23f', '-draw', 'circle 120,30 134,30',
                 '-fill', '#2e7d32', '-draw', 'polygon 0,96 0,70 40,52 80,74 120,58 160,78 160,96',
                 '-fill', '#ffffff', '-draw', 'roundrectangle 14,14 70,40 6,6', '-depth', '8', 'PNG24:screen.png'],
};

function makePictures() {
  rmSync(WORK, { recursive: true, force: true });
  mkdirSync(PICTURES, { recursive: true });
  for (const args of Object.values(MADE)) execFileSync('convert', args, { cwd: PICTURES });
  // A 16-bit BMP, as a panel's framebuffer holds pixels: made by the
  // project's own unrle16 from a stream of img2rle16.
  execFileSync(IMG2RLE16, ['--format=rle', '-o', WORK, 'photo.jpg'], { cwd: PICTURES });
  writeFileSync(join(PICTURES, 'rgb565.bmp'), execFileSync(UNRLE16, ['--bmp=97', '--top-down', join(WORK, 'photo.rle')]));
  // Not a picture, whatever its name says.
  writeFileSync(join(PICTURES, 'document.png'),
                '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n' +
                '2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');
}

// --- img2rle16 -------------------------------------------------------------------

// img2rle16 with these arguments on these pictures, into a folder of its
// own: its files, its summary lines and its refusals, each by picture.
function commandLine(args, files) {
  const out = join(WORK, `cli-${Math.random().toString(36).slice(2)}`);
  const run = spawnSync(IMG2RLE16, [...args, '-o', out, ...files], { cwd: PICTURES, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 1, `img2rle16 failed: ${run.stderr}`);
  const lineOf = (text, file) => text.split('\n').find((line) => line.startsWith(`${file}: `) ||
                                                         line.startsWith(`img2rle16: ${file}: `));
  return {
    file: (name) => readFileSync(join(out, name)),
    summary: (file) => lineOf(run.stdout, file),
    refusal: (file) => lineOf(run.stderr, file),
  };
}

// The RGB565 pixels of a stream, as unrle16 decodes it.
function decode(stream) {
  const file = join(WORK, `decode-${Math.random().toString(36).slice(2)}.rle`);
  writeFileSync(file, stream);
  return execFileSync(UNRLE16, [file], { maxBuffer: 1 << 28 });
}

// Each pixel's three levels (5, 6, 5 bits).
function levels(rgb565) {
  const out = [];
  for (let i = 0; i < rgb565.length; i += 2) {
    const v = rgb565[i] | rgb565[i + 1] << 8;
    out.push(v >> 11, (v >> 5) & 63, v & 31);
  }
  return out;
}

// --- The page --------------------------------------------------------------------

let browser;
const requests = [];
const problems = [];

async function openPage(contextOptions = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...contextOptions });
  context.on('request', (request) => requests.push(request.url()));
  const page = await context.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error' || /Content.Security.Policy|Refused to/i.test(message.text())) {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(PAGE);
  await page.waitForSelector('body[data-ready]');
  return page;
}

// Until the page has done everything it was asked.
const settled = (page) => page.waitForSelector('body:not([data-busy])', { state: 'attached' });

// The page's options set through its controls, as img2rle16's arguments
// name them.
async function setOptions(page, args) {
  for (const arg of args) {
    const [option, value] = arg.split('=');
    if (option === '--format') await page.check(`input[name=format][value=${value}]`);
    else if (option === '--dither') await page.selectOption('#dither', value);
    else if (option === '--background') await page.fill('#background', value);
    else if (option === '--section') await page.fill('#section', value);
    else if (option === '--align') await page.selectOption('#align', value);
    else if (option === '--progmem') await page.check('#progmem');
    else throw new Error(`no control for ${arg}`);
  }
  await settled(page);
}

async function addPictures(page, files) {
  await page.setInputFiles('#files', files.map((file) => join(PICTURES, file)));
  await settled(page);
}

// A link's file, downloaded by clicking it: its name and bytes. Chromium
// lets a page start about ten downloads a second and drops the others
// without a word: the clicks are spaced as a person's would be.
const lastDownload = new WeakMap();
async function download(page, link) {
  const wait = (lastDownload.get(page) ?? 0) + 200 - Date.now();
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  lastDownload.set(page, Date.now());
  const [got] = await Promise.all([page.waitForEvent('download'), link.click()]);
  return { name: got.suggestedFilename(), bytes: readFileSync(await got.path()) };
}

// Every file a picture's card offers, by name.
async function downloads(page, card) {
  const files = new Map();
  for (const link of await card.locator('.downloads a').all()) {
    const { name, bytes } = await download(page, link);
    assert.equal(await link.getAttribute('download'), name);
    files.set(name, bytes);
  }
  return files;
}

const cards = (page) => page.locator('article.picture');
const text = async (locator) => (await locator.textContent()).trim();

// The panel's view on the page, as RGBA.
async function panelPixels(card) {
  return Buffer.from(await card.locator('canvas.panel').evaluate((canvas) => {
    const context = canvas.getContext('2d');
    return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data);
  }));
}

// The panel's view must be the stream decoded, each level widened back to
// 8 bits, opaque.
function assertPanelShows(rgba, stream, file) {
  const pixels = decode(stream);
  assert.equal(rgba.length, 2 * pixels.length, `${file}: the panel's view has the picture's size`);
  const widen = (level, top) => Math.round(level * 255 / top);
  const tops = [31, 63, 31];
  levels(pixels).forEach((level, i) => {
    const pixel = Math.floor(i / 3);
    const got = rgba[4 * pixel + i % 3];
    if (got !== widen(level, tops[i % 3]) || rgba[4 * pixel + 3] !== 255) {
      assert.fail(`${file}: the panel's view at pixel ${pixel} is ${rgba.subarray(4 * pixel, 4 * pixel + 4).join(',')}, ` +
                  `the stream has levels ${levels(pixels).slice(3 * pixel, 3 * pixel + 3).join(',')}`);
    }
  });
}

// --- The tests -------------------------------------------------------------------

before(async () => {
  makePictures();
  // What img2rle16 reads of the same pixels: the GIF's first frame, the
  // WebP's pixels, as 8-bit PNGs.
  execFileSync('convert', ['frames.gif[0]', '-depth', '8', 'PNG32:frames.png'], { cwd: PICTURES });
  execFileSync('convert', ['lossless.webp', '-depth', '8', 'PNG32:lossless.png'], { cwd: PICTURES });
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  await browser?.close();
});

// Each case: pictures and options, given to the page and to img2rle16; the
// page's files must be img2rle16's, byte for byte, and so must its summary
// and refusals. `later`: the options are set once the pictures are in.
const CASES = [
  { title: 'C, the defaults: RGB, palette, grey, BMPs, a name made an identifier; a PDF named .png refused',
    files: ['rgb8.png', 'palette.png', 'grey4.png', 'picture.bmp', 'rgb565.bmp', '1st logo (v2).png', 'document.png'],
    args: [] },
  { title: '.rle, diffusion, alpha over a chosen background',
    files: ['alpha.png', 'palette.png', 'rgb8.png'], args: ['--format=rle', '--dither=diffusion', '--background=3366cc'] },
  { title: 'C, ordered dithering into a section, aligned, set after the pictures',
    files: ['rgb8.png', 'alpha.png', 'nuit étoilée.png'], args: ['--dither=ordered', '--section=.rodata.panel', '--align=64'],
    later: true },
  { title: '.rle, pictures wider and taller than what WebGL reads at once; a BMP with alpha',
    files: ['wide.png', 'tall.png', 'alpha.bmp'], args: ['--format=rle', '--background=808080'] },
  { title: 'C, in program memory, alpha over white',
    files: ['alpha.png', 'palette.png', 'greyalpha.png', 'rgb565.bmp'], args: ['--progmem', '--background=ffffff'] },
];

describe('the page writes what img2rle16 writes', () => {
  for (const { title, files, args, later } of CASES) {
    test(title, async () => {
      const cli = commandLine(args, files);
      const page = await openPage();
      if (!later) await setOptions(page, args);
      await addPictures(page, files);
      if (later) await setOptions(page, args);
      const rle = args.includes('--format=rle');
      assert.equal(await cards(page).count(), files.length);
      for (const [i, file] of files.entries()) {
        const card = cards(page).nth(i);
        assert.equal(await text(card.locator('h3')), file);
        const refusal = cli.refusal(file);
        if (refusal) {
          assert.equal(await text(card.locator(':scope > .refusal')), refusal, `${file}: the command line's message`);
          assert.equal(await card.locator('.downloads a').count(), 0, `${file}: nothing to download`);
          continue;
        }
        assert.equal(await card.locator('.notes li').count(), 0, `${file}: read as img2rle16 reads it, no note`);
        assert.equal(await text(card.locator('.summary')), cli.summary(file), `${file}: the summary`);
        const got = await downloads(page, card);
        const name = await card.locator('input.name').inputValue();
        const expected = rle ? [`${name}.rle`] : [`${name}.c`, `${name}.h`];
        assert.deepEqual([...got.keys()], expected, `${file}: the files offered`);
        for (const fileName of expected) {
          assert.ok(got.get(fileName).equals(cli.file(fileName)), `${file}: ${fileName} is img2rle16's`);
        }
        if (rle) assertPanelShows(await panelPixels(card), got.get(expected[0]), file);
      }
      await page.context().close();
    });
  }

  test('the zip holds every converted picture\'s files, as img2rle16 writes them', async () => {
    const files = ['rgb8.png', 'palette.png', '1st logo (v2).png', 'document.png'];
    const cli = commandLine([], files);
    const page = await openPage();
    await addPictures(page, files);
    const zip = await download(page, page.locator('#zip'));
    assert.equal(zip.name, 'rle16-assets.zip');
    const zipFile = join(WORK, 'all.zip');
    writeFileSync(zipFile, zip.bytes);
    // Read by Python's zipfile, not by the library that wrote it.
    const entries = JSON.parse(execFileSync('python3', ['-c', `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`, zipFile]));
    const expected = ['rgb8.c', 'rgb8.h', 'palette.c', 'palette.h', 'img_1st_logo_v2_.c', 'img_1st_logo_v2_.h'];
    assert.deepEqual(Object.keys(entries).sort(), [...expected].sort());
    for (const name of expected) {
      assert.ok(Buffer.from(entries[name], 'base64').equals(cli.file(name)), `${name} in the zip is img2rle16's`);
    }
    await page.context().close();
  });

  test('GIF (its first frame) and WebP, which only the page reads: the stream of the same pixels in a PNG', async () => {
    const args = ['--format=rle', '--dither=diffusion'];
    const cli = commandLine(args, ['frames.png', 'lossless.png']);
    const page = await openPage();
    await setOptions(page, args);
    await addPictures(page, ['frames.gif', 'lossless.webp']);
    for (const [i, name] of ['frames', 'lossless'].entries()) {
      const card = cards(page).nth(i);
      const notes = await card.locator('.notes li').allTextContents();
      assert.ok(notes.some((note) => /img2rle16 takes PNG, JPEG and BMP/.test(note)), `${name}: the page says so`);
      const stream = (await downloads(page, card)).get(`${name}.rle`);
      assert.ok(stream.equals(cli.file(`${name}.rle`)), `${name}: the stream of img2rle16 on the PNG`);
    }
    await page.context().close();
  });

  test('JPEG and 16-bit PNG: every pixel within one level, and the page says why', async () => {
    const files = ['photo.jpg', 'deep.png'];
    const args = ['--format=rle'];
    const cli = commandLine(args, files);
    const page = await openPage();
    await setOptions(page, args);
    await addPictures(page, files);
    for (const [i, file] of files.entries()) {
      const card = cards(page).nth(i);
      const notes = await card.locator('.notes li').allTextContents();
      assert.ok(notes.some((note) => /one level off/.test(note)), `${file}: the page says why it may differ`);
      const name = file.replace(/\..*/, '');
      const stream = (await downloads(page, card)).get(`${name}.rle`);
      const page_levels = levels(decode(stream));
      const cli_levels = levels(decode(cli.file(`${name}.rle`)));
      assert.equal(page_levels.length, cli_levels.length);
      const off = page_levels.findIndex((level, j) => Math.abs(level - cli_levels[j]) > 1);
      assert.equal(off, -1, `${file}: pixel ${Math.floor(off / 3)} more than one level off`);
      assertPanelShows(await panelPixels(card), stream, file);
    }
    await page.context().close();
  });
});

describe('using the page', () => {
  test('names: a name given is checked as --name is, and two pictures may not share one', async () => {
    const page = await openPage();
    await addPictures(page, ['rgb8.png', 'palette.png']);
    const [first, second] = [cards(page).nth(0), cards(page).nth(1)];
    // Each name, and the command line's message for it (for a clash, which
    // --name cannot make, the page's own words from the same table).
    const usageError = (name) => spawnSync(IMG2RLE16, [`--name=${name}`, 'palette.png'], { cwd: PICTURES, encoding: 'utf8' })
      .stderr.split('\n')[0];
    const table = [
      ['int', usageError('int')],
      ['rle_logo', usageError('rle_logo')],
      ['rgb8', "img2rle16: rgb8.png and palette.png both give the name 'rgb8'"],
    ];
    for (const [name, message] of table) {
      await second.locator('input.name').fill(name);
      await settled(page);
      assert.match(message, /^img2rle16: /);
      assert.equal(await text(second.locator('.name-message')), message);
      assert.equal(await second.locator('.downloads a').count(), 0, `${name}: nothing to download`);
    }
    await second.locator('input.name').fill('logo');
    await settled(page);
    assert.ok(await second.locator('.name-message').isHidden());
    const got = await downloads(page, second);
    const cli = commandLine(['--name=logo'], ['palette.png']);
    assert.ok(got.get('logo.c').equals(cli.file('logo.c')) && got.get('logo.h').equals(cli.file('logo.h')));
    assert.equal(await text(second.locator('.command')), 'img2rle16 --name=logo palette.png');
    assert.equal(await first.locator('.downloads a').count(), 2);
    await page.context().close();
  });

  test('options refused as the command line refuses them', async () => {
    const page = await openPage();
    await addPictures(page, ['rgb8.png']);
    const table = [
      [['--section=my section'], "img2rle16: bad value for --section: my section"],
      [['--section=.text.assets', '--progmem'],
       'img2rle16: --section and --progmem do not go together: PROGMEM puts the array in a section of its own'],
      [['--background=12345g'], 'img2rle16: bad value for --background: 12345g'],
    ];
    for (const [args, message] of table) {
      await setOptions(page, args);
      assert.equal(await text(page.locator('#options-message')), message);
      const run = spawnSync(IMG2RLE16, [...args, '-o', join(WORK, 'refused'), 'rgb8.png'], { cwd: PICTURES, encoding: 'utf8' });
      assert.equal(run.stderr.split('\n')[0], message, 'the command line says the same');
      assert.equal(await cards(page).first().locator('.downloads a').count(), 0, `${args}: nothing to download`);
      await page.reload();
      await page.waitForSelector('body[data-ready]');
      await addPictures(page, ['rgb8.png']);
    }
    await page.context().close();
  });

  test('by keyboard alone: choose pictures, zoom, download', async () => {
    const page = await openPage();
    // Keys go to the page in front, each held down as a person holds it:
    // Chromium now and then opens no file chooser for a Space let go at
    // once (1 in 6 of 40 tries; none of 80 held 50 ms).
    await page.bringToFront();
    const press = (key) => page.keyboard.press(key, { delay: 50 });
    const focusOn = async (selector, most = 40) => {
      for (let i = 0; i < most; ++i) {
        if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
        await press('Tab');
      }
      assert.fail(`Tab never reaches ${selector}`);
    };
    await focusOn('#files');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), press('Space')]);
    await chooser.setFiles([join(PICTURES, 'rgb8.png')]);
    await settled(page);
    await focusOn('input[name=zoom][value="1"]');
    await press('ArrowRight');
    await settled(page);
    const widths = await page.locator('canvas').evaluateAll((canvases) => canvases.map((c) => c.getBoundingClientRect().width));
    assert.deepEqual(widths, [2 * 97, 2 * 97], 'both views at 2x');
    await focusOn('.downloads a');
    const [got] = await Promise.all([page.waitForEvent('download'), press('Enter')]);
    const bytes = readFileSync(await got.path());
    assert.ok(bytes.equals(commandLine([], ['rgb8.png']).file(got.suggestedFilename())));
    await page.context().close();
  });

  test('at 200% zoom the page fits its width, the 4x views scrolling in their frames', async () => {
    // 1280 pixels at 200%: 640 CSS pixels.
    const page = await openPage({ viewport: { width: 640, height: 800 }, deviceScaleFactor: 2 });
    await addPictures(page, ['alpha.png', 'rgb8.png']);
    await page.check('input[name=zoom][value="4"]');
    await settled(page);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      window: document.documentElement.clientWidth,
      canvas: document.querySelector('canvas.panel').getBoundingClientRect().width,
    }));
    assert.equal(widths.canvas, 4 * 128);
    assert.ok(widths.page <= widths.window, `the page is ${widths.page} px wide in a window of ${widths.window}`);
    await page.context().close();
  });

  test('the README\'s screenshot', async () => {
    const page = await openPage({ viewport: { width: 1100, height: 900 } });
    await addPictures(page, ['screen.png']);
    await page.check('input[name=zoom][value="2"]');
    await settled(page);
    assert.equal(await cards(page).locator('.downloads a').count(), 2);
    await page.locator('article.picture').scrollIntoViewIfNeeded();
    // The time it took is left out, so that the picture changes only when
    // the page does.
    await page.locator('.figures div:has(.time)').evaluate((figure) => { figure.style.visibility = 'hidden'; });
    await page.screenshot({ path: SCREENSHOT, fullPage: true });
    await page.context().close();
  });
});

// Last: nothing was asked of any network, and nothing was refused.
test('the page asked for nothing but itself and its own blob: files, and broke no policy', () => {
  assert.ok(requests.includes(PAGE), 'the requests were recorded');
  assert.deepEqual(requests.filter((url) => url !== PAGE && !url.startsWith('blob:')), []);
  assert.deepEqual(problems, []);
});
