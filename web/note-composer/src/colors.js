// The six text colours a note offers, in the note's own hex form; the first
// is the default ink. A colour from outside (pasted styled text) becomes the
// one of the other five nearest to it in hue (Oklab), or no colour at all:
// greys, black and white and see-through colours take the default ink. The
// app applies the same rule to every document it hears from the page.
export const textColors = ['#2f2a26', '#c94a66', '#c9781f', '#3f7d4e', '#2f6f9b', '#7a4d9c'];

// Below this Oklab chroma a colour reads as grey.
const greyChroma = 0.04;

function toLinear(channel) {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

function oklab([r, g, b]) {
  const R = toLinear(r);
  const G = toLinear(g);
  const B = toLinear(b);
  const l = Math.cbrt(0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B);
  const m = Math.cbrt(0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B);
  const s = Math.cbrt(0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B);
  return [
    0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s,
  ];
}

function channelsOfHex(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

const hues = textColors.map((hex) => {
  const [, a, b] = oklab(channelsOfHex(hex));
  return Math.atan2(b, a);
});

function hueDistance(x, y) {
  const turn = 2 * Math.PI;
  const d = (((x - y) % turn) + turn) % turn;
  return Math.min(d, turn - d);
}

// The browser's own reading of any CSS colour text: a canvas keeps the last
// colour it understood, so a text it does not take (var(--x), garbage) leaves
// either of two different probes in place.
const probe = document.createElement('canvas').getContext('2d');
function readColor(text) {
  const readWith = (start) => {
    probe.fillStyle = start;
    probe.fillStyle = text;
    return probe.fillStyle;
  };
  const first = readWith('#010203');
  if (first !== readWith('#040506')) return null;
  if (first.startsWith('#')) return { rgb: channelsOfHex(first), alpha: 1 };
  const parts = first.match(/^rgba?\(([^)]*)\)$/);
  if (!parts) return null;
  const numbers = parts[1].split(',').map((part) => Number(part.trim()));
  if (numbers.length < 3 || numbers.some((n) => !Number.isFinite(n))) return null;
  return { rgb: numbers.slice(0, 3), alpha: numbers.length > 3 ? numbers[3] : 1 };
}

// The note colour for a CSS colour text, or null for the default ink.
export function noteColorFor(value) {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  // Colours that depend on where the text was (variables, the surrounding
  // colour) mean nothing on a note.
  if (!text || /var\(|currentcolor|inherit|initial|unset|revert/i.test(text)) return null;
  const exact = textColors.indexOf(text.toLowerCase());
  if (exact >= 0) return exact === 0 ? null : textColors[exact];
  const color = readColor(text);
  if (!color || color.alpha < 0.5) return null;
  const [, a, b] = oklab(color.rgb);
  if (Math.hypot(a, b) < greyChroma) return null;
  const hue = Math.atan2(b, a);
  let best = 1;
  for (let i = 2; i < textColors.length; i += 1) {
    if (hueDistance(hue, hues[i]) < hueDistance(hue, hues[best])) best = i;
  }
  return textColors[best];
}
