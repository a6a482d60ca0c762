// Bundles the note composer into one HTML file (the web view cannot fetch
// files next to the page from the application's resources).
// Usage: node build.mjs [page folder] [output folder]
// The page folder holds src/ (default: this script's folder); packages are
// looked up in node_modules beside this script, so a build folder can hold
// its own copy of the script and of the packages.
import { build } from 'esbuild';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const page = resolve(process.argv[2] ?? here);
const out = resolve(process.argv[3] ?? join(page, 'dist'));

const result = await build({
  entryPoints: [join(page, 'src', 'main.js')],
  nodePaths: [join(here, 'node_modules')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'chrome102',
  write: false,
  legalComments: 'none',
});
const script = result.outputFiles[0].text.replace(/<\/script/gi, '<\\/script');
const css = readFileSync(join(page, 'src', 'page.css'), 'utf8');
const template = readFileSync(join(page, 'src', 'index.html'), 'utf8');
const html = template
  .replace('/*STYLE*/', () => css)
  .replace('/*SCRIPT*/', () => script);

mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'index.html'), html);
