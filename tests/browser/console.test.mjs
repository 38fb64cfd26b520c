// SPDX-License-Identifier: MIT
// The operators' console in a real browser: sign-in, a player found and banned and unbanned, a
// leaderboard, the event logs, the configuration refused when bad and reaching the game's next
// sign-in when good, the audit log, sign-out; and what must be refused: no session, a forged or
// missing form token, a player's credentials, repeated wrong passwords.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const base = process.env.KELVORA_URL;
const credentials = JSON.parse(fs.readFileSync(process.env.KELVORA_CREDENTIALS, 'utf8'));
const shots = process.env.KELVORA_SHOTS || '';
if (shots) fs.mkdirSync(shots, { recursive: true });

// The game's own requests, signed as it signs them.
async function signed(target, body, session) {
  const text = JSON.stringify(body);
  const ts = String(Math.floor(Date.now() / 1000));
  const signature = crypto.createHmac('sha256', credentials.api_secret).update(`POST\n${target}\n${ts}\n${text}`).digest('hex');
  const headers = { 'Content-Type': 'application/json', 'X-Api-Key': credentials.api_key, 'X-Timestamp': ts, 'X-Signature': signature };
  if (session) Object.assign(headers, { 'X-User-Id': session.userId, 'X-Session': session.authToken });
  const reply = await fetch(base + target, { method: 'POST', headers, body: text });
  return { status: reply.status, json: await reply.json().catch(() => null) };
}
const udr = (data) => ({ eventKey: 'UDR', attributes: { data } });

async function register(name) {
  const r = await signed('/v1/register', { displayName: name, userName: `device-${name}-${Date.now()}`, password: credentials.device_password });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  return r.json;
}

const steps = [];
async function step(name, body) {
  const started = Date.now();
  await body();
  steps.push(`${name} (${Date.now() - started} ms)`);
}

// A player with a score and a coin log entry, as a game would leave them.
const ana = await register('Ana Tester');
const song = (await signed('/v1/event', udr({ get_song_data_all: true, version: 0 }), ana)).json.scriptData.data.list_songs_id[0];
assert.equal((await signed('/v1/event', udr({ update_high_score: true, is_master: true, score: 4321, star: 2, song_id: song, game_id: 'browser', OS: 'Linux' }), ana)).status, 200);
assert.equal((await signed('/v1/event', udr({ log_player_data_common: true, is_master: true, table_name: 'log_player_coin',
  list_logs: [{ index: 0, type: 2, coin_before: 20, coin_after: 29, action: 'Play song' }] }), ana)).status, 200);

const browser = await chromium.launch({
  executablePath: process.env.KELVORA_CHROMIUM,
  headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
const page = await context.newPage();
const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true }); };
const cookieHeader = async () => (await context.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
const csrf = () => page.inputValue('input[name=csrf] >> nth=0');

try {
  await step('no session: every page leads to the sign-in', async () => {
    for (const p of ['/console/', '/console/players', '/console/config', '/console/audit']) {
      await page.goto(base + p);
      assert.match(page.url(), /\/console\/login$/, p);
    }
    const post = await fetch(base + '/console/config', { method: 'POST', body: 'config=%7B%7D', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, redirect: 'manual' });
    assert.equal(post.status, 403);
  });

  await step("a player's credentials open nothing", async () => {
    const asPlayer = await fetch(base + '/console/', { headers: { 'X-User-Id': ana.userId, 'X-Session': ana.authToken, 'X-Api-Key': credentials.api_key, Cookie: `kelvora_console=${ana.authToken}` }, redirect: 'manual' });
    assert.equal(asPlayer.status, 303);
    assert.equal(asPlayer.headers.get('location'), '/console/login');
  });

  await step('repeated wrong passwords lock the operator out', async () => {
    for (let i = 0; i < 5; ++i) {
      await page.goto(base + '/console/login');
      await page.fill('input[name=name]', 'bob');
      await page.fill('input[name=password]', 'wrong-' + i);
      await page.click('button');
      await page.getByText('Unknown operator or wrong password.').waitFor();
    }
    await page.fill('input[name=name]', 'bob');
    await page.fill('input[name=password]', process.env.KELVORA_BOB);
    await page.click('button');
    await page.getByText('Too many failed sign-ins').waitFor();
  });

  await step('sign in', async () => {
    await page.goto(base + '/console/login');
    await shot('sign-in');
    await page.fill('input[name=name]', 'alice');
    await page.fill('input[name=password]', process.env.KELVORA_ALICE);
    await page.click('button');
    await page.getByRole('heading', { name: 'Overview' }).waitFor();
    const cookie = (await context.cookies()).find((c) => c.name === 'kelvora_console');
    assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict', JSON.stringify(cookie));
    await shot('overview');
  });

  await step('search a player, ban and unban', async () => {
    await page.click('header >> text=players');
    await page.fill('input[name=q]', 'ana');
    await page.click('text=Search');
    await page.click('text=Ana Tester');
    await page.getByRole('heading', { name: `Player ${ana.userId}` }).waitFor();
    await page.fill('input[name=reason]', 'cheating on the leaderboard');
    await page.click('button:has-text("Ban")');
    await page.getByText('banned: cheating on the leaderboard').waitFor();
    await shot('player-banned');
    const signIn = await signed('/v1/event', udr({ get_song_data_all: true, version: 0 }), ana);
    assert.notEqual(signIn.status, 200, 'a ban ends the session');
    await page.click('button:has-text("Unban")');
    await page.getByText('Unbanned.').waitFor();
    await page.setViewportSize({ width: 390, height: 844 });
    await shot('player-phone');
    await page.setViewportSize({ width: 1280, height: 860 });
  });

  await step("open a song's leaderboard", async () => {
    await page.click('header >> text=songs');
    await page.click(`a[href="/console/songs/${song}"]`);
    const allTime = page.locator('h2:has-text("All time") + div table');
    await allTime.getByText('Ana Tester').waitFor();
    await allTime.getByText('4321').waitFor();
    await shot('leaderboard');
  });

  await step('event logs filtered by table and player', async () => {
    await page.click('header >> text=events');
    await page.selectOption('select[name=table]', 'log_player_coin');
    await page.fill('input[name=player]', ana.userId);
    await page.click('text=Filter');
    await page.getByText('"coin_after":29').waitFor();
    await shot('events');
  });

  await step('a bad configuration is refused with a message', async () => {
    await page.click('header >> text=configuration');
    await page.fill('textarea[name=config]', '{"PERCENT_STAR_1": 25,');
    await page.click('button:has-text("Save")');
    await page.getByText('Not saved:').waitFor();
    // And by the server itself, past the page's own check.
    const token = await csrf();
    const reply = await fetch(base + '/console/config', { method: 'POST', body: new URLSearchParams({ csrf: token, config: '[1,2]' }),
      headers: { Cookie: await cookieHeader() } });
    const r = { status: reply.status, text: await reply.text() };
    assert.equal(r.status, 400);
    assert.match(r.text, /must be a JSON object/);
    await shot('configuration-refused');
  });

  await step("a good configuration reaches the game's next sign-in", async () => {
    await page.goto(base + '/console/config');
    await page.fill('textarea[name=config]', JSON.stringify({ PERCENT_STAR_1: 25, list_ads: [] }, null, 2));
    await page.click('button:has-text("Save")');
    await page.getByText('Saved. Games receive it at their next sign-in.').waitFor();
    const next = await register('Next Player');
    assert.equal(next.scriptData.config.PERCENT_STAR_1, 25);
    await shot('configuration');
  });

  await step('forged and missing form tokens are refused', async () => {
    const cookie = await cookieHeader();
    for (const body of ['csrf=forged&config=%7B%7D', 'config=%7B%7D']) {
      const r = await fetch(base + '/console/config', { method: 'POST', body, headers: { Cookie: cookie, 'Content-Type': 'application/x-www-form-urlencoded' } });
      assert.equal(r.status, 403, body);
    }
    const r = await register('Third Player');
    assert.equal(r.scriptData.config.PERCENT_STAR_1, 25, 'nothing changed');
  });

  await step('the audit log keeps every change', async () => {
    await page.click('header >> text=audit log');
    const rows = page.locator('table tr');
    await rows.filter({ hasText: 'configuration' }).first().waitFor();
    await rows.filter({ hasText: 'ban' }).first().waitFor();
    await rows.filter({ hasText: 'unban' }).first().waitFor();
    assert.ok(await rows.filter({ hasText: 'alice' }).count() >= 4);
    await shot('audit-log');
  });

  await step('sign out', async () => {
    const cookie = await cookieHeader();
    await page.click('text=Sign out');
    await page.getByRole('heading', { name: 'Kelvora console' }).waitFor();
    await page.goto(base + '/console/');
    assert.match(page.url(), /\/console\/login$/);
    const old = await fetch(base + '/console/', { headers: { Cookie: cookie }, redirect: 'manual' });
    assert.equal(old.status, 303, 'the old cookie no longer opens anything');
  });
} finally {
  await browser.close();
}
for (const s of steps) console.log('ok - ' + s);
