// SPDX-License-Identifier: MIT
// The page: reads the pictures the user gives (the browser's decoders, as
// 8-bit RGBA), hands their rows to the converter (web/converter.cpp, the
// command line's own code in WebAssembly) and shows what it makes: the
// panel's view, the sizes, the files to download, the command line's
// refusals. Nothing leaves the page; the files are blob: URLs.
'use strict';
(() => {
  const $ = (selector, root = document) => root.querySelector(selector);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let M = null;  // the converter, once loaded

  // --- The converter ---------------------------------------------------------

  // Calls web_NAME with each string argument as pointer and length.
  function call(name, ...args) {
    const allocated = [];
    const flat = [];
    for (const arg of args) {
      if (typeof arg === 'string') {
        const bytes = encoder.encode(arg);
        const at = M._web_alloc(bytes.length);
        M.HEAPU8.set(bytes, at);
        allocated.push(at);
        flat.push(at, bytes.length);
      } else {
        flat.push(arg);
      }
    }
    try {
      return M['_web_' + name](...flat);
    } finally {
      for (const at of allocated) M._web_free(at);
    }
  }
  // The string the last call made.
  function madeBytes() {
    const at = M._web_text();
    return M.HEAPU8.slice(at, at + M._web_text_size());
  }
  const madeText = () => decoder.decode(madeBytes());
  const textOf = (name, ...args) => (call(name, ...args), madeText());

  async function loadConverter() {
    const base64 = $('#converter-wasm').textContent.trim();
    const binary = atob(base64);
    const wasm = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) wasm[i] = binary.charCodeAt(i);
    M = await rle16Converter({ wasmBinary: wasm });
  }

  // --- Reading a picture ---------------------------------------------------------

  const MAGIC = [
    ['png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
    ['jpeg', [0xff, 0xd8, 0xff]],
    ['bmp', [0x42, 0x4d]],
    ['gif', [0x47, 0x49, 0x46, 0x38]],
  ];
  // The kind of picture by the file's first bytes, as img2rle16 picks its
  // reader (and GIF and WebP, which only the page reads); null when none.
  function kindOf(head) {
    for (const [kind, magic] of MAGIC) {
      if (magic.every((byte, i) => head[i] === byte)) return kind;
    }
    const ascii = (from, to) => String.fromCharCode(...head.subarray(from, to));
    if (head.length >= 12 && ascii(0, 4) === 'RIFF' && ascii(8, 12) === 'WEBP') return 'webp';
    return null;
  }

  // Where the browser's reading differs from img2rle16's, said beside the
  // picture: a PNG's sample depth and colour profile, a JPEG's profile.
  function notesFor(kind, bytes) {
    const notes = [];
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (kind === 'png') {
      if (bytes.length > 24 && bytes[24] === 16) {
        notes.push('16 bits a sample: the browser gives this page 8, img2rle16 reads all 16, ' +
                   'so a pixel may be one level off from the command line\u2019s.');
      }
      for (let at = 8; at + 8 <= bytes.length;) {
        const size = view.getUint32(at);
        const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
        if (type === 'iCCP') notes.push(profileNote);
        if (type === 'IDAT' || type === 'IEND') break;
        at += 12 + size;
      }
    } else if (kind === 'jpeg') {
      notes.push('JPEG: decoded by the browser, whose decoder may round differently from the one ' +
                 'img2rle16 uses: a pixel may be one level off from the command line\u2019s.');
      for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff;) {
        const marker = bytes[at + 1];
        if (marker === 0xda || marker === 0xd9) break;
        const size = view.getUint16(at + 2);
        const id = String.fromCharCode(...bytes.subarray(at + 4, Math.min(at + 15, bytes.length)));
        if (marker === 0xe2 && id === 'ICC_PROFILE') {
          notes.push(profileNote);
          break;
        }
        at += 2 + size;
      }
    } else if (kind === 'gif' || kind === 'webp') {
      notes.push(`${kind === 'gif' ? 'GIF (its first frame)' : 'WebP'}: read by the page only; ` +
                 'img2rle16 takes PNG, JPEG and BMP.');
    }
    return notes;
  }
  const profileNote = 'It holds a colour profile, which the page leaves aside: the pixels as the file stores them.';

  // WebGL reads a picture's samples as they are, alpha not multiplied in;
  // a 2D canvas would multiply and divide them again, losing some.
  let gl = null;
  function webgl() {
    if (gl === null) {
      try {
        gl = new OffscreenCanvas(1, 1).getContext('webgl', { premultipliedAlpha: false }) || false;
      } catch (e) {
        gl = false;
      }
    }
    return gl;
  }
  const decodeOptions = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };

  // The straight 8-bit RGBA of a piece of the picture, through WebGL; null
  // if WebGL cannot.
  function readByWebgl(bitmap, width, height) {
    const g = webgl();
    if (!g) return null;
    const texture = g.createTexture();
    const framebuffer = g.createFramebuffer();
    try {
      g.bindTexture(g.TEXTURE_2D, texture);
      g.pixelStorei(g.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      g.pixelStorei(g.UNPACK_COLORSPACE_CONVERSION_WEBGL, g.NONE);
      g.pixelStorei(g.UNPACK_FLIP_Y_WEBGL, false);
      g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, bitmap);
      g.bindFramebuffer(g.FRAMEBUFFER, framebuffer);
      g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, texture, 0);
      if (g.checkFramebufferStatus(g.FRAMEBUFFER) !== g.FRAMEBUFFER_COMPLETE) return null;
      const pixels = new Uint8Array(4 * width * height);
      g.readPixels(0, 0, width, height, g.RGBA, g.UNSIGNED_BYTE, pixels);
      return g.getError() === g.NO_ERROR ? pixels : null;
    } finally {
      g.bindFramebuffer(g.FRAMEBUFFER, null);
      g.deleteFramebuffer(framebuffer);
      g.deleteTexture(texture);
    }
  }

  // The whole picture's straight RGBA, in tiles that WebGL takes; through a
  // 2D canvas where WebGL is missing (exact for opaque pixels).
  async function readPixels(bitmap) {
    const { width, height } = bitmap;
    const g = webgl();
    if (g) {
      const most = Math.min(4096, g.getParameter(g.MAX_TEXTURE_SIZE), ...g.getParameter(g.MAX_VIEWPORT_DIMS));
      const rgba = new Uint8Array(4 * width * height);
      let whole = true;
      for (let y = 0; y < height && whole; y += most) {
        for (let x = 0; x < width && whole; x += most) {
          const w = Math.min(most, width - x);
          const h = Math.min(most, height - y);
          const tile = w === width && h === height ? bitmap : await createImageBitmap(bitmap, x, y, w, h, decodeOptions);
          const pixels = readByWebgl(tile, w, h);
          if (tile !== bitmap) tile.close();
          if (!pixels) {
            whole = false;
            break;
          }
          for (let row = 0; row < h; ++row) {
            rgba.set(pixels.subarray(4 * w * row, 4 * w * (row + 1)), 4 * (width * (y + row) + x));
          }
        }
      }
      if (whole) return { rgba, exact: true };
    }
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return { rgba: new Uint8Array(context.getImageData(0, 0, width, height).data.buffer), exact: false };
  }

  // --- Options ---------------------------------------------------------------

  function options() {
    return {
      format: $('input[name=format]:checked').value,
      dither: $('#dither').value,
      background: $('#background').value.trim(),
      section: $('#section').value.trim(),
      align: $('#align').value,
      progmem: $('#progmem').checked,
    };
  }
  // The command line's message when the options are refused; '' when not.
  function optionsRefusal(o) {
    return textOf('check_options', o.format === 'rle' ? 1 : 0, o.background, o.section, o.align, o.progmem ? 1 : 0);
  }
  // What changes the pixels, and so needs a new conversion.
  const pixelKey = (o) => `${o.dither} ${o.background.replace('#', '').toLowerCase()}`;

  function shellWord(word) {
    return /^[A-Za-z0-9_.,:/=+@%-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
  }
  function commandLine(o, picture) {
    const words = ['img2rle16'];
    if (o.format === 'rle') words.push('--format=rle');
    if (o.dither !== 'none') words.push(`--dither=${o.dither}`);
    const background = o.background.replace('#', '').toLowerCase();
    if (background !== '000000') words.push(`--background=${background}`);
    if (o.format === 'c') {
      if (o.section) words.push(`--section=${o.section}`);
      if (o.align) words.push(`--align=${o.align}`);
      if (o.progmem) words.push('--progmem');
    }
    if (picture.nameGiven) words.push(`--name=${picture.name}`);
    words.push(picture.file.name.startsWith('-') ? `./${picture.file.name}` : picture.file.name);
    return words.map(shellWord).join(' ');
  }

  // --- Pictures --------------------------------------------------------------

  const pictures = [];
  const urls = new Set();
  let zoom = 1;

  function blobUrl(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    urls.add(url);
    return url;
  }
  function dropUrl(url) {
    if (url && urls.delete(url)) URL.revokeObjectURL(url);
  }

  const number = (n) => n.toLocaleString('en-US');

  function setStatus(text) {
    $('#status').textContent = text;
  }

  // Reads one file into a picture: its pixels, or the refusal.
  async function read(picture) {
    const { file } = picture;
    const started = performance.now();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const kind = kindOf(bytes.subarray(0, 16));
    if (kind === null) {
      picture.refusal = textOf('not_a_picture', file.name);
      return;
    }
    picture.notes = notesFor(kind, bytes);
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, decodeOptions);
    } catch (e) {
      picture.refusal = `img2rle16: ${file.name}: ${kind.toUpperCase()}: the browser cannot decode it (damaged, or a kind it does not read)`;
      return;
    }
    const { width, height } = bitmap;
    picture.width = width;
    picture.height = height;
    const { rgba, exact } = await readPixels(bitmap);
    picture.rgba = rgba;
    if (!exact && rgba.some((v, i) => (i & 3) === 3 && v !== 255)) {
      picture.notes.push('This browser gives the page no WebGL, through which it reads transparent pixels exactly: ' +
                         'partly transparent pixels may be one level off from the command line\u2019s.');
    }
    const original = $('.original', picture.card);
    original.width = width;
    original.height = height;
    original.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
    picture.time.reading = performance.now() - started;
  }

  // Converts a picture's pixels with the options' dithering and background.
  function convert(picture, o) {
    if (picture.job) {
      M._web_end(picture.job);
      picture.job = 0;
    }
    const { file, width, height, rgba } = picture;
    const started = performance.now();
    const dither = { none: 0, ordered: 1, diffusion: 2 }[o.dither];
    const job = call('start', file.name, width, height, dither, o.background);
    if (!job) {
      picture.refusal = madeText();
      return;
    }
    const rowBytes = 4 * width;
    const band = Math.max(1, Math.min(height, Math.floor((4 << 20) / rowBytes)));
    const buffer = M._web_alloc(band * rowBytes);
    if (!buffer) {
      picture.refusal = `img2rle16: ${file.name}: not enough memory`;
      M._web_end(job);
      return;
    }
    for (let y = 0; y < height; y += band) {
      const rows = Math.min(band, height - y);
      M.HEAPU8.set(rgba.subarray(y * rowBytes, (y + rows) * rowBytes), buffer);
      M._web_rows(job, buffer, rows);
    }
    M._web_free(buffer);
    const size = call('encode', job, file.name);
    if (!size) {
      picture.refusal = madeText();
      M._web_end(job);
      return;
    }
    picture.job = job;
    picture.streamSize = size;
    picture.plainSize = M._web_plain_size(job);
    const view = M._web_panel_view(job);
    picture.time.converting = performance.now() - started;
    const panel = $('.panel', picture.card);
    panel.width = width;
    panel.height = height;
    if (view) {
      const pixels = new Uint8ClampedArray(M.HEAPU8.buffer.slice(view, view + 4 * width * height));
      M._web_free(view);
      panel.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
    } else {
      picture.notes.push('The panel\u2019s view could not be made: not enough memory to decode the stream.');
    }
    picture.key = pixelKey(o);
  }
  // The files of a converted picture: name and bytes.
  function filesOf(picture, o) {
    const { job, name, file } = picture;
    if (o.format === 'rle') {
      const at = M._web_stream(job);
      return [[`${name}.rle`, M.HEAPU8.slice(at, at + picture.streamSize), 'application/octet-stream']];
    }
    const text = (header) => {
      call('c_text', job, header, name, file.name, o.section, o.align ? Number(o.align) : 0, o.progmem ? 1 : 0);
      return madeBytes();
    };
    return [[`${name}.c`, text(0), 'text/x-c'], [`${name}.h`, text(1), 'text/x-c']];
  }

  // The name problems of every picture: a name refused, or the same name
  // as an earlier picture's.
  function checkNames() {
    const taken = new Map();
    for (const picture of pictures) {
      if (picture.refusal) continue;
      picture.nameRefusal = textOf('check_name', picture.name, picture.file.name, picture.nameGiven ? 1 : 0);
      if (!picture.nameRefusal) {
        const first = taken.get(picture.name);
        if (first) {
          picture.nameRefusal = textOf('name_clash', first.file.name, picture.file.name, picture.name);
        } else {
          taken.set(picture.name, picture);
        }
      }
    }
  }

  function show(picture, o, refused) {
    const card = picture.card;
    const notes = $('.notes', card);
    notes.replaceChildren(...picture.notes.map((note) => {
      const item = document.createElement('li');
      item.textContent = note;
      return item;
    }));
    const refusal = $('.refusal', card);
    refusal.hidden = !picture.refusal;
    refusal.textContent = picture.refusal || '';
    $('.converted', card).hidden = !!picture.refusal || !picture.job;
    for (const url of picture.urls) dropUrl(url);
    picture.urls = [];
    picture.files = [];
    const downloads = $('.downloads', card);
    downloads.replaceChildren();
    if (picture.refusal || !picture.job) return;
    for (const canvas of card.querySelectorAll('canvas')) {
      canvas.style.width = `${picture.width * zoom}px`;
      canvas.style.height = `${picture.height * zoom}px`;
    }
    const pixels = picture.width * picture.height;
    $('.width', card).textContent = `${number(picture.width)} px`;
    $('.height', card).textContent = `${number(picture.height)} px`;
    $('.stream', card).textContent = `${number(picture.streamSize)} bytes`;
    $('.ratio', card).textContent =
      `${(100 * picture.streamSize / (2 * pixels)).toFixed(1)}% of ${number(2 * pixels)} bytes of RGB565`;
    $('.undithered', card).hidden = o.dither === 'none';
    $('.plain', card).textContent = `${number(picture.plainSize)} bytes`;
    $('.command', card).textContent = commandLine(o, picture);
    $('.summary', card).textContent = textOf('summary', picture.job, picture.file.name, o.format === 'c' ? 1 : 0);
    const nameInput = $('.name', card);
    if (nameInput.value !== picture.name) nameInput.value = picture.name;
    const nameMessage = $('.name-message', card);
    nameMessage.hidden = !picture.nameRefusal;
    nameMessage.textContent = picture.nameRefusal || '';
    nameInput.setAttribute('aria-invalid', picture.nameRefusal ? 'true' : 'false');
    if (picture.nameRefusal || refused) {
      $('.time', card).textContent = '';
      return;
    }
    const started = performance.now();
    const files = filesOf(picture, o);
    picture.time.writing = performance.now() - started;
    // From the file to its files: reading (the browser's decoding and the
    // samples read back), converting (RGB565, the stream, the panel's
    // view), writing (the C text).
    const { reading, converting, writing } = picture.time;
    const total = reading + converting + writing;
    $('.time', card).textContent = `${Math.round(total)} ms (reading ${Math.round(reading)}, ` +
      `converting ${Math.round(converting)}, writing ${Math.round(writing)})`;
    Object.assign(card.dataset, { reading, converting, writing });
    for (const [fileName, bytes, type] of files) {
      const link = document.createElement('a');
      link.href = blobUrl(bytes, type);
      link.download = fileName;
      link.textContent = `${fileName} (${number(bytes.length)} bytes)`;
      picture.urls.push(link.href);
      picture.files.push([fileName, bytes]);
      downloads.append(link);
    }
  }

  // Shows every picture, and the link to the zip of all their files, which
  // is made when it is followed (deflating megabytes of C text takes a
  // moment).
  let zipUrl = null;
  let zipEntries = {};
  function showAll() {
    const o = options();
    const refused = optionsRefusal(o);
    const message = $('#options-message');
    message.hidden = !refused;
    message.textContent = refused;
    for (const element of document.querySelectorAll('.c-only')) {
      const off = o.format === 'rle';
      element.classList.toggle('disabled', off);
      for (const control of element.querySelectorAll('input, select')) control.disabled = off;
    }
    checkNames();
    for (const picture of pictures) show(picture, o, refused);
    dropUrl(zipUrl);
    zipUrl = null;
    zipEntries = {};
    let count = 0;
    for (const picture of pictures) {
      if (!picture.files.length) continue;
      ++count;
      for (const [fileName, bytes] of picture.files) zipEntries[fileName] = bytes;
    }
    const zip = $('#zip');
    $('#all').hidden = pictures.length === 0;
    zip.hidden = count === 0;
    zip.href = '#';
    zip.textContent = `Download all as a .zip (${count} picture${count === 1 ? '' : 's'}, ` +
                      `${Object.keys(zipEntries).length} files)`;
  }

  function makeZip() {
    if (zipUrl) return;
    const mtime = new Date();
    const entries = {};
    for (const [fileName, bytes] of Object.entries(zipEntries)) entries[fileName] = [bytes, { mtime }];
    zipUrl = blobUrl(fflate.zipSync(entries, { level: 6 }), 'application/zip');
    $('#zip').href = zipUrl;
  }

  // The page's work, one piece at a time in the order asked.
  // While any is waiting, the body is marked data-busy.
  let busy = Promise.resolve();
  let waiting = 0;
  function queue(work) {
    ++waiting;
    document.body.dataset.busy = 'true';
    busy = busy.then(() => M && work()).catch((error) => {
      setStatus(`Something went wrong: ${error.message || error}`);
      console.error(error);
    }).finally(() => {
      if (--waiting === 0) delete document.body.dataset.busy;
    });
    return busy;
  }

  function refresh() {
    return queue(() => {
      const o = options();
      if (!optionsRefusal(o)) {
        for (const picture of pictures) {
          if (picture.rgba && !picture.refusal && picture.key !== pixelKey(o)) convert(picture, o);
        }
      }
      showAll();
    });
  }

  function add(files) {
    return queue(async () => {
      const list = $('#list');
      const o = options();
      const valid = !optionsRefusal(o);
      let done = 0;
      for (const file of files) {
        setStatus(`Converting ${file.name} (${++done} of ${files.length})…`);
        const card = $('#card').content.firstElementChild.cloneNode(true);
        const picture = { file, card, notes: [], urls: [], files: [], job: 0, refusal: '', key: '',
                          time: { reading: 0, converting: 0, writing: 0 } };
        picture.name = textOf('name_from_file', file.name);
        picture.nameGiven = false;
        $('.file', card).textContent = file.name;
        card.setAttribute('aria-label', file.name);
        pictures.push(picture);
        list.append(card);
        wireCard(picture);
        try {
          await read(picture);
          if (!picture.refusal && valid) convert(picture, o);
        } catch (e) {
          picture.refusal = `img2rle16: ${file.name}: ${e.message || e}`;
        }
      }
      showAll();
      const converted = pictures.filter((p) => p.job).length;
      setStatus(`${converted} of ${pictures.length} picture${pictures.length === 1 ? '' : 's'} converted.`);
    });
  }

  function remove(picture) {
    if (picture.job) M._web_end(picture.job);
    for (const url of picture.urls) dropUrl(url);
    picture.card.remove();
    pictures.splice(pictures.indexOf(picture), 1);
  }

  function wireCard(picture) {
    const nameInput = $('.name', picture.card);
    nameInput.value = picture.name;
    nameInput.addEventListener('input', () => {
      picture.name = nameInput.value.trim();
      picture.nameGiven = picture.name !== textOf('name_from_file', picture.file.name);
      queue(showAll);
    });
    $('.remove', picture.card).addEventListener('click', () => {
      queue(() => {
        const next = picture.card.nextElementSibling || picture.card.previousElementSibling;
        remove(picture);
        showAll();
        setStatus(`${pictures.length} picture${pictures.length === 1 ? '' : 's'} left.`);
        ($('.remove', next || document) || $('#files')).focus();
      });
    });
  }

  // --- Wiring ----------------------------------------------------------------

  function wire() {
    const input = $('#files');
    input.addEventListener('change', () => {
      const files = [...input.files];
      input.value = '';
      if (files.length) add(files);
    });
    const drop = $('#drop');
    for (const type of ['dragenter', 'dragover']) {
      document.addEventListener(type, (event) => {
        event.preventDefault();
        drop.classList.toggle('over', drop.contains(event.target));
      });
    }
    document.addEventListener('dragleave', (event) => {
      if (!event.relatedTarget) drop.classList.remove('over');
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      drop.classList.remove('over');
      const files = [...event.dataTransfer.files];
      if (files.length) add(files);
    });
    const picker = $('#background-picker');
    const background = $('#background');
    picker.addEventListener('input', () => {
      background.value = picker.value.slice(1);
      refresh();
    });
    background.addEventListener('input', () => {
      const text = background.value.trim().replace('#', '');
      if (/^[0-9a-fA-F]{6}$/.test(text)) picker.value = `#${text.toLowerCase()}`;
      refresh();
    });
    for (const id of ['#dither', '#section', '#align', '#progmem']) {
      $(id).addEventListener(id === '#section' ? 'input' : 'change', refresh);
    }
    for (const radio of document.querySelectorAll('input[name=format]')) radio.addEventListener('change', refresh);
    for (const radio of document.querySelectorAll('input[name=zoom]')) {
      radio.addEventListener('change', () => {
        zoom = Number(radio.value);
        queue(showAll);
      });
    }
    $('#options').addEventListener('submit', (event) => event.preventDefault());
    // The link's own action follows the href set here.
    $('#zip').addEventListener('click', makeZip);
    $('#clear').addEventListener('click', () => {
      queue(() => {
        while (pictures.length) remove(pictures[0]);
        showAll();
        setStatus('No pictures.');
        input.focus();
      });
    });
  }

  wire();
  busy = loadConverter().then(() => {
    setStatus('Ready: no pictures yet.');
    document.body.dataset.ready = String(performance.now());
  }, (error) => {
    setStatus(`The converter did not load: ${error.message || error}`);
  });
})();
