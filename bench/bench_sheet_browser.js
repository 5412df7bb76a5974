// The review sheet in headless Chromium: how long a sheet takes to open
// (navigation to the second frame after its script ran), how many of its
// thumbnails loaded by then, and how long the page takes to answer a count's
// click, a filter over the whole page and each key typed into the search,
// each up to the second frame after it. Driven through the DevTools pipe
// with real mouse and key events.
//   node bench/bench_sheet_browser.js <folder>/index.html [runs = 3]
// bench/bench_sheet_browser.sh makes a sheet of 5,000 cards and runs this.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {pathToFileURL} = require('url');

const sheet = path.resolve(process.argv[2] || '');
const runs = +(process.argv[3] || 3);
if (!fs.existsSync(sheet)) {
  console.error('usage: node bench_sheet_browser.js <folder>/index.html [runs]');
  process.exit(2);
}

function browser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sheet-bench-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars',
    '--user-data-dir=' + profile, '--remote-debugging-pipe', 'about:blank'
  ];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(
      process.env.CHROMIUM || 'chromium', args,
      {stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe']});
  let buffer = Buffer.alloc(0), next = 1;
  const waiting = new Map(), listeners = [];
  child.stdio[4].on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (let end; (end = buffer.indexOf(0)) >= 0;) {
      const message = JSON.parse(buffer.subarray(0, end).toString());
      buffer = buffer.subarray(end + 1);
      if (message.id && waiting.has(message.id)) {
        const {resolve, reject} = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error)
          reject(new Error(JSON.stringify(message.error)));
        else
          resolve(message.result);
      } else if (message.method) {
        listeners.forEach((l) => l(message));
      }
    }
  });
  const call = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, {resolve, reject});
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    child.stdio[3].write(JSON.stringify(message) + '\0');
  });
  const event = (name) => new Promise((resolve) => {
    const l = (m) => {
      if (m.method !== name) return;
      listeners.splice(listeners.indexOf(l), 1);
      resolve(m);
    };
    listeners.push(l);
  });
  const close = () => {
    child.kill();
    child.on('exit', () => {
      try {
        fs.rmSync(profile, {recursive: true, force: true, maxRetries: 5});
      } catch (e) {
        // the browser's last files; the folder is in the temporary folder
      }
    });
  };
  return {call, event, close};
}

const FRAMES = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => ' +
    'r(performance.now()))))';

async function once(b) {
  const {targetId} = await b.call('Target.createTarget', {url: 'about:blank'});
  const {sessionId} = await b.call('Target.attachToTarget', {targetId, flatten: true});
  const page = (m, p) => b.call(m, p, sessionId);
  const value = async (expression) =>
      (await page('Runtime.evaluate', {expression, returnByValue: true, awaitPromise: true}))
          .result.value;
  await page('Page.enable');
  await page(
      'Emulation.setDeviceMetricsOverride',
      {width: 1280, height: 900, deviceScaleFactor: 1, mobile: false});
  const loaded = b.event('Page.loadEventFired');
  const started = Date.now();
  await page('Page.navigate', {url: pathToFileURL(sheet).href + '#all'});
  await loaded;
  const open = await value(FRAMES);  // since the navigation began
  const wall = Date.now() - started;
  const cards = await value('document.querySelectorAll("li.entry").length');
  const thumbs = await value(
      'Array.prototype.filter.call(document.querySelectorAll("li.entry img"), ' +
      '(i) => i.complete && i.naturalWidth > 0).length');
  await value(
      'document.addEventListener("mousedown", () => { window.began = ' +
      'performance.now(); }, true); document.addEventListener("keydown", () => { ' +
      'window.began = performance.now(); }, true); true');
  const answer = async () => (await value(FRAMES)) - (await value('window.began'));
  const click = async (selector) => {
    const at = await value(
        '(() => { const e = document.querySelector(' + JSON.stringify(selector) +
        '); const r = e.getBoundingClientRect(); ' +
        'return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()');
    for (const type of ['mousePressed', 'mouseReleased'])
      await page(
          'Input.dispatchMouseEvent', {type, x: at.x, y: at.y, button: 'left', clickCount: 1});
    return answer();
  };
  const key = async (k, code, vk, text) => {
    await page(
        'Input.dispatchKeyEvent', {type: 'keyDown', key: k, code, windowsVirtualKeyCode: vk, text});
    await page('Input.dispatchKeyEvent', {type: 'keyUp', key: k, code, windowsVirtualKeyCode: vk});
    return answer();
  };
  const figures = {open, wall, cards, thumbs};
  figures.count = await click('section.batch button.count.failed');
  figures.countAgain = await click('section.batch button.count.failed');
  await value('window.began = performance.now(); location.hash = "#doubtful"');
  figures.pageWide = await answer();
  await value('location.hash = "#all"');
  await key('/', 'Slash', 191, '/');
  let slowest = 0;
  for (const c of 'area01') {
    const upper = c.toUpperCase();
    const code = /\d/.test(c) ? 'Digit' + c : 'Key' + upper;
    const took = await key(c, code, upper.charCodeAt(0), c);
    slowest = Math.max(slowest, took);
  }
  figures.typed = slowest;
  figures.shown = await value('document.querySelectorAll("li.entry").length');
  await b.call('Target.closeTarget', {targetId});
  return figures;
}

(async () => {
  const b = browser();
  try {
    for (let i = 0; i < runs; ++i) {
      const f = await once(b);
      console.log(
          `run ${i + 1}: ${f.cards} cards open in ${f.open.toFixed(0)} ms (${f.wall} ms ` +
          `wall), ${f.thumbs} thumbnails loaded; a count's click ${f.count.toFixed(0)} ms, ` +
          `again ${f.countAgain.toFixed(0)} ms; #doubtful ${f.pageWide.toFixed(0)} ms; ` +
          `search, slowest key ${f.typed.toFixed(0)} ms (${f.shown} cards shown)`);
    }
  } finally {
    b.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
