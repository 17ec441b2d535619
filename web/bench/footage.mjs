// The accuracy table's public footage (web/bench/accuracy/clips.json), which the project does not commit:
// each clip is fetched from its repository at the pinned commit into a folder of its own and checked
// against its SHA-256 before use. A clip already there, in $ORV_FOOTAGE_DIR or in the shared test data
// beside the source folder (../shared/realdata) is taken from there.
//
//   node web/bench/footage.mjs [--dir DIR]     fetches every clip (DIR: build/footage)
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CLIPS = JSON.parse(fs.readFileSync(path.join(SOURCE, 'web/bench/accuracy/clips.json'), 'utf8')).clips;
export const DEFAULT_DIR = path.join(SOURCE, 'build/footage');

const sha256 = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

export function clipUrl(clip) {
  const { repository, commit, path: file } = clip.source;
  return `https://raw.githubusercontent.com/${repository}/${commit}/${file.split('/').map(encodeURIComponent).join('/')}`;
}

// Resolves to { file } or to { missing: why it cannot be had here }. Without `fetch`, only the places on
// this machine are looked at: tests never reach out to the network.
export async function footage(clip, dir = DEFAULT_DIR, { fetch: download = true } = {}) {
  if (clip.file) {
    const file = path.join(SOURCE, clip.file);
    return fs.existsSync(file) && sha256(file) === clip.sha256 ? { file } : { missing: `${clip.file} is not the clip (SHA-256)` };
  }
  const name = `${clip.name}${path.extname(clip.source.path)}`;
  const places = [dir, process.env.ORV_FOOTAGE_DIR, path.join(SOURCE, '../shared/realdata')].filter((d) => d);
  for (const place of places) {
    const file = path.join(place, name);
    if (fs.existsSync(file) && sha256(file) === clip.sha256) return { file };
  }
  const url = clipUrl(clip);
  if (!download) {
    return { missing: `${name} is in none of ${places.join(', ')} (node web/bench/footage.mjs fetches it from ${url})` };
  }
  let body;
  try {
    const response = await fetch(url, { signal: AbortSignal.timeout(30_000) });
    if (!response.ok) return { missing: `${url}: HTTP ${response.status}` };
    body = Buffer.from(await response.arrayBuffer());
  } catch (e) {
    return { missing: `${url} cannot be fetched here (${e.cause?.code ?? e.name}: ${e.cause?.message ?? e.message})` };
  }
  const got = createHash('sha256').update(body).digest('hex');
  if (got !== clip.sha256) return { missing: `${url} is not the clip: SHA-256 ${got}` };
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(`${file}.part`, body);
  fs.renameSync(`${file}.part`, file);
  return { file };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const i = process.argv.indexOf('--dir');
  const dir = i > 0 ? path.resolve(process.argv[i + 1]) : DEFAULT_DIR;
  let missing = 0;
  for (const clip of CLIPS) {
    const got = await footage(clip, dir);
    console.log(`${clip.name}: ${got.file ?? `not here: ${got.missing}`}`);
    if (!got.file) missing += 1;
  }
  process.exit(missing ? 1 : 0);
}
