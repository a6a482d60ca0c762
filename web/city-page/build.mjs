// Bundles the city page into index.html and one IIFE script, city.js, which
// the app serves from a folder through its own URL scheme.
// Usage: node build.mjs [page folder] [output folder]
// Packages are looked up in node_modules beside this script, so a build
// folder can hold its own copy of the script and of the packages.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const page = resolve(process.argv[2] ?? here);
const out = resolve(process.argv[3] ?? join(page, 'dist'));

mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(page, 'src', 'main.js')],
  nodePaths: [join(here, 'node_modules')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'chrome102',
  outfile: join(out, 'city.js'),
  legalComments: 'none',
});
copyFileSync(join(page, 'src', 'index.html'), join(out, 'index.html'));
