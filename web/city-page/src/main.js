// The city page: photographs the view from a place, a height and a heading out
// of 3D map tiles. The application calls `await city.capture(req)` and reads
// back colour and depth pictures as data URLs, the map data's credits and two
// quality marks. Failure messages never contain "400" or "403" except when the
// tiles service refused the key.
import {
  Matrix4, PerspectiveCamera, Raycaster, Scene, ShaderMaterial, Vector3, WebGLRenderer,
} from 'three';
import { TilesRenderer } from '3d-tiles-renderer';
import { GoogleCloudAuthPlugin } from '3d-tiles-renderer/plugins';

const DEG = Math.PI / 180;
const DEFAULT_ROOT = 'https://tile.googleapis.com/v1/3dtiles/root.json';
const SETTLE_LIMIT_MS = 45000; // after this the view is taken as it stands (not complete)
const DEPTH_FAR = 4000; // metres that map to the far end of the depth picture

// window.city exists at once, so the application's readiness test passes as
// soon as this script has run.
window.city = { capture };

// An optional config.js beside the page may name another tiles root
// (window.cityConfig = { tilesRoot }); index.html loads it before this script.
const settings = Promise.resolve(window.cityConfig || {});

// Every answer of 400 or 403 to the page's requests is the tiles service
// refusing the key; the library's own errors quote addresses (with the key)
// and do not always carry the status.
let refusedStatus = null;
const realFetch = window.fetch.bind(window);
window.fetch = async (...args) => {
  const response = await realFetch(...args);
  if (response.status === 400 || response.status === 403) refusedStatus = response.status;
  return response;
};

// The page is never shown, so animation frames never come and timers are
// throttled; a message to itself yields to the loop at once.
const yieldToLoop = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});

// The tiles library starts its downloads and parsing from animation frames,
// which never come to a page that is never shown: its frame callbacks run at
// the next turn of the loop instead.
const frames = new Map();
let nextFrame = 1;
const frameChannel = new MessageChannel();
frameChannel.port1.onmessage = () => {
  const due = [...frames.values()];
  frames.clear();
  const now = performance.now();
  for (const callback of due) callback(now);
};
window.requestAnimationFrame = (callback) => {
  if (frames.size === 0) frameChannel.port2.postMessage(0);
  const id = nextFrame;
  nextFrame += 1;
  frames.set(id, callback);
  return id;
};
window.cancelAnimationFrame = (id) => {
  frames.delete(id);
};

async function capture(req) {
  const config = await settings;
  const scale = req.supersample > 0 ? req.supersample : 1;
  const width = Math.max(1, Math.round(req.width * scale));
  const height = Math.max(1, Math.round(req.heightPx * scale));

  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const renderer = new WebGLRenderer({
    canvas, antialias: false, alpha: true, preserveDrawingBuffer: true, logarithmicDepthBuffer: true,
  });
  renderer.setPixelRatio(1);
  renderer.setSize(width, height, false);
  renderer.setClearColor(0x000000, 0);

  const scene = new Scene();
  const camera = new PerspectiveCamera(req.fov, width / height, 1, 200000);
  const tiles = new TilesRenderer(config.tilesRoot || DEFAULT_ROOT);
  tiles.registerPlugin(new GoogleCloudAuthPlugin({ apiToken: req.key, useRecommendedSettings: true }));
  tiles.errorTarget = req.sse > 0 ? req.sse : 8;
  refusedStatus = null;
  let failed = 0;
  tiles.addEventListener('load-error', () => {
    failed += 1;
  });
  const refused = () => (refusedStatus ? `the tiles service refused the key (${refusedStatus})` : null);
  tiles.setCamera(camera);
  tiles.setResolutionFromRenderer(camera, renderer);
  scene.add(tiles.group);

  try {
    const lat = req.lat * DEG;
    const lon = req.lon * DEG;
    const ellipsoid = tiles.ellipsoid;

    // 1. Load the spot from above, then find the ground under it.
    const enu = new Matrix4();
    ellipsoid.getEastNorthUpFrame(lat, lon, 600, enu);
    camera.position.setFromMatrixPosition(enu);
    const down = new Vector3(0, 0, -1).transformDirection(enu);
    const north = new Vector3(0, 1, 0).transformDirection(enu);
    camera.up.copy(north);
    camera.lookAt(camera.position.clone().add(down));
    camera.updateMatrixWorld();
    await settle(tiles, renderer, scene, camera, refused);
    if (tiles.root == null && failed > 0) throw new Error('the tiles could not be loaded');

    const top = new Matrix4();
    ellipsoid.getEastNorthUpFrame(lat, lon, 9000, top);
    const ray = new Raycaster(new Vector3().setFromMatrixPosition(top), down, 0, 20000);
    tiles.group.updateMatrixWorld(true);
    const hit = ray.intersectObject(tiles.group, true)[0];
    if (!hit) throw new Error('no ground under this spot');
    const ground = 9000 - hit.distance;

    // 2. Stand at the height above the ground, looking along the heading.
    const standing = new Matrix4();
    ellipsoid.getEastNorthUpFrame(lat, lon, ground + req.height, standing);
    const heading = req.heading * DEG;
    const pitch = req.pitch * DEG;
    const look = new Vector3(
      Math.sin(heading) * Math.cos(pitch), Math.cos(heading) * Math.cos(pitch), Math.sin(pitch),
    ).transformDirection(standing);
    camera.position.setFromMatrixPosition(standing);
    camera.up.copy(new Vector3(0, 0, 1).transformDirection(standing));
    camera.lookAt(camera.position.clone().add(look));
    camera.near = 1;
    camera.far = 200000;
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld();
    const complete = await settle(tiles, renderer, scene, camera, refused);

    // 3. Colour pass.
    renderer.render(scene, camera);
    const color = canvas.toDataURL('image/png');

    // 4. Depth pass: distance from the camera, 0 near to 255 at DEPTH_FAR and beyond (sky).
    renderer.setClearColor(0xffffff, 1);
    scene.overrideMaterial = depthMaterial();
    renderer.render(scene, camera);
    const coverage = lowerThirdCoverage(renderer.getContext(), width, height);
    const depth = canvas.toDataURL('image/png');
    scene.overrideMaterial = null;

    const credits = tiles.getAttributions().filter((a) => a.type === 'string').map((a) => a.value);
    return { color, depth, credits, complete, coverage };
  } finally {
    tiles.dispose();
    renderer.dispose();
    renderer.forceContextLoss();
  }
}

// Updates and draws until nothing is left to load (true) or the time is up (false).
async function settle(tiles, renderer, scene, camera, refusedNow) {
  const started = performance.now();
  let quiet = 0;
  while (performance.now() - started < SETTLE_LIMIT_MS) {
    camera.updateMatrixWorld();
    tiles.update();
    renderer.render(scene, camera);
    const refused = refusedNow();
    if (refused) throw new Error(refused);
    const busy = tiles.stats.downloading + tiles.stats.parsing;
    const loaded = tiles.root != null && busy === 0 && tiles.loadProgress >= 1;
    quiet = loaded ? quiet + 1 : 0;
    if (quiet >= 3) return true;
    await yieldToLoop();
  }
  return false;
}

function depthMaterial() {
  return new ShaderMaterial({
    uniforms: { far: { value: DEPTH_FAR } },
    vertexShader: `
      #include <common>
      #include <logdepthbuf_pars_vertex>
      varying vec3 vView;
      void main() {
        vec4 view = modelViewMatrix * vec4(position, 1.0);
        // The distance is taken per pixel: across a large triangle it does
        // not vary linearly, the position does.
        vView = view.xyz;
        gl_Position = projectionMatrix * view;
        #include <logdepthbuf_vertex>
      }`,
    fragmentShader: `
      #include <logdepthbuf_pars_fragment>
      uniform float far;
      varying vec3 vView;
      void main() {
        #include <logdepthbuf_fragment>
        float d = sqrt(clamp(length(vView) / far, 0.0, 1.0));
        gl_FragColor = vec4(d, d, d, 1.0);
      }`,
  });
}

// The share of the lower third of the picture where city was drawn (depth
// below the far end), read from the depth pass before it is encoded.
function lowerThirdCoverage(gl, width, height) {
  const rows = Math.max(1, Math.floor(height / 3));
  const pixels = new Uint8Array(width * rows * 4);
  gl.readPixels(0, 0, width, rows, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  let drawn = 0;
  for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 250) drawn += 1;
  return drawn / (width * rows);
}

