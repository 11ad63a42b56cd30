// The demo in a real browser: Debian's headless Chromium opens the file listing, ticks two
// files, clicks "Download as ZIP", and the file it saves must pass unzip -t and Python's
// zipfile with exactly those entries. The listing is saved as docs/demo.png, the picture README shows.
//   node tests/browser/demo.mjs      (VORLANTH_EXTENSION names build/vorlanth.so)
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, openSync, readFileSync, rmSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const scratch = mkdtempSync(join(tmpdir(), 'vorlanth-browser-'));

// examples/run-demo on a port the system picks (the server's log says which), over a copy of
// the samples with fixed dates (so that the picture is the same on every run); the process
// group is ended with the test.
async function startDemo() {
  const samples = join(scratch, 'samples');
  cpSync(join(root, 'samples', 'site'), samples, { recursive: true });
  const date = new Date(Date.UTC(2024, 4, 17, 9, 30));
  for (const file of ['index.html', 'css/site.css', 'docs/readme.txt', 'docs/Grüße.txt',
    'downloads/report.csv', 'downloads/measurements.csv']) {
    utimesSync(join(samples, file), date, date);
  }
  const log = join(scratch, 'server.log');
  const server = spawn(join(root, 'examples', 'run-demo'), ['0'], {
    detached: true,
    stdio: ['ignore', openSync(log, 'a'), openSync(log, 'a')],
    env: { ...process.env, VORLANTH_DEMO_FILES: samples, VORLANTH_DEMO_DATA: join(scratch, 'data') },
  });
  let exited = false;
  server.on('exit', () => { exited = true; });
  while (!exited) {
    const found = /Development Server \(http:\/\/127\.0\.0\.1:(\d+)\) started/
      .exec(readFileSync(log, 'latin1'));
    if (found) {
      return { port: Number(found[1]), log, stop: () => process.kill(-server.pid, 'SIGTERM') };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the demo did not start: ' + readFileSync(log, 'latin1'));
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

const demo = await startDemo();
let context;
try {
  context = await chromium.launchPersistentContext(join(scratch, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking'],
    acceptDownloads: true,
    viewport: { width: 960, height: 640 },
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`http://127.0.0.1:${demo.port}/`);
  await page.getByLabel('readme.txt').check();
  await page.getByLabel('Grüße.txt').check();
  await page.screenshot({ path: join(root, 'docs', 'demo.png') });

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Download as ZIP' }).click(),
  ]);
  check(download.suggestedFilename() === 'samples.zip',
        `the download is named ${download.suggestedFilename()}`);
  const saved = join(scratch, 'samples.zip');
  await download.saveAs(saved);

  const test = execFileSync('unzip', ['-t', saved], { encoding: 'utf8' });
  check(test.includes('No errors detected'), `unzip -t: ${test}`);
  // Python's zipfile reads the names as stored (UTF-8), whatever the locale.
  const listing = execFileSync('python3', [join(root, 'tests', 'common', 'zipcheck.py'), saved],
                               { encoding: 'utf8' });
  const names = listing.trim().split('\n').map((line) => line.split('\t')[0]);
  check(JSON.stringify(names) === JSON.stringify(['docs/Grüße.txt', 'docs/readme.txt']),
        `the archive holds ${JSON.stringify(names)}`);
  console.log(`ok: the browser downloaded samples.zip with ${names.join(', ')}; unzip -t passed`);
} catch (error) {
  console.error(`The demo's server said:\n${readFileSync(demo.log, 'utf8')}`);
  throw error;
} finally {
  await context?.close();
  demo.stop();
  rmSync(scratch, { recursive: true, force: true });
}
