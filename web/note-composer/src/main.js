// The page in which a note is written. The host drives it through
// window.noteComposer and hears from it through the "noteBridge" object of
// the web channel: "docChanged" after each change the person makes,
// "selectionChanged" after each selection change, "commit" (with the whole
// document as it stands at the key, so the note kept is exactly what is on
// the page however far behind the change messages are) and "cancel".
// A document the host sets is never reported back as a change. Every
// document the page reports comes with the number of keys it had taken by
// then ("keys"), so the host knows which of the keys it handed over are in it.
import { Fragment, Schema, Slice } from 'prosemirror-model';
import { EditorState, TextSelection } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { baseKeymap, toggleMark } from 'prosemirror-commands';
import { keymap } from 'prosemirror-keymap';
import { history, undo, redo } from 'prosemirror-history';
import { noteColorFor, textColors } from './colors.js';

const schema = new Schema({
  nodes: {
    doc: { content: 'paragraph+' },
    paragraph: {
      content: 'text*',
      parseDOM: [{ tag: 'p' }],
      toDOM: () => ['p', 0],
    },
    text: {},
  },
  marks: {
    bold: {
      parseDOM: [
        { tag: 'strong' },
        // Some editors wrap a whole copy in <b style="font-weight:normal">.
        { tag: 'b', getAttrs: (node) => node.style.fontWeight !== 'normal' && null },
        { style: 'font-weight', getAttrs: (value) => /^(bold(er)?|[5-9]\d{2,})$/.test(value) && null },
      ],
      toDOM: () => ['strong', 0],
    },
    italic: {
      parseDOM: [{ tag: 'em' }, { tag: 'i' }, { style: 'font-style=italic' }],
      toDOM: () => ['em', 0],
    },
    underline: {
      parseDOM: [{ tag: 'u' }, { style: 'text-decoration', getAttrs: (value) => /underline/.test(value) && null }],
      toDOM: () => ['u', 0],
    },
    strike: {
      parseDOM: [
        { tag: 's' },
        { tag: 'del' },
        { style: 'text-decoration', getAttrs: (value) => /line-through/.test(value) && null },
      ],
      toDOM: () => ['s', 0],
    },
    textColor: {
      attrs: { color: {} },
      // A pasted colour becomes one of the note's own, or no mark at all.
      parseDOM: [
        {
          style: 'color',
          getAttrs: (value) => {
            const color = noteColorFor(value);
            return color ? { color } : false;
          },
        },
      ],
      toDOM: (mark) => ['span', { style: `color: ${mark.attrs.color}` }, 0],
    },
  },
});

// Every key that reaches the page, counted before any handler sees it: a
// key's own change is made while it is handled, so a document reported
// after this count holds every key it counts, and none after.
let keysTaken = 0;
window.addEventListener(
  'keydown',
  () => {
    keysTaken += 1;
  },
  true,
);

// Messages wait here until the web channel is up.
let bridge = null;
const waiting = [];
function post(body) {
  if (bridge) bridge.postMessage(body);
  else waiting.push(body);
}
if (window.qt && window.qt.webChannelTransport && window.QWebChannel) {
  new window.QWebChannel(window.qt.webChannelTransport, (channel) => {
    bridge = channel.objects.noteBridge || null;
    if (!bridge) return;
    for (const body of waiting.splice(0)) bridge.postMessage(body);
  });
}

function emptyDoc() {
  return schema.node('doc', null, [schema.node('paragraph')]);
}

function docFrom(json) {
  if (json == null) return emptyDoc();
  try {
    const doc = schema.nodeFromJSON(json);
    doc.check();
    return doc;
  } catch (error) {
    return emptyDoc();
  }
}

const commandKeys = {
  'Mod-z': undo,
  'Shift-Mod-z': redo,
  'Mod-y': redo,
  'Mod-b': toggleMark(schema.marks.bold),
  'Mod-i': toggleMark(schema.marks.italic),
  'Mod-u': toggleMark(schema.marks.underline),
  'Shift-Mod-x': toggleMark(schema.marks.strike),
  'Mod-Enter': (state) => {
    post({ type: 'commit', pm: state.doc.toJSON(), keys: keysTaken });
    return true;
  },
  Escape: () => {
    post({ type: 'cancel' });
    return true;
  },
};

function plugins() {
  return [history(), keymap(commandKeys), keymap(baseKeymap)];
}

function stateFor(doc) {
  return EditorState.create({ schema, doc, plugins: plugins() });
}

function markIsOn(state, type) {
  const { from, to, empty, $from } = state.selection;
  if (empty) return !!type.isInSet(state.storedMarks || $from.marks());
  return state.doc.rangeHasMark(from, to, type);
}

function colorAt(state) {
  const type = schema.marks.textColor;
  const { from, to, empty, $from } = state.selection;
  if (empty) {
    const mark = type.isInSet(state.storedMarks || $from.marks());
    return mark ? mark.attrs.color : null;
  }
  let color = null;
  state.doc.nodesBetween(from, to, (node) => {
    if (color === null && node.isText) {
      const mark = type.isInSet(node.marks);
      if (mark) color = mark.attrs.color;
    }
  });
  return color;
}

function marksOf(state) {
  const marks = {
    bold: markIsOn(state, schema.marks.bold),
    italic: markIsOn(state, schema.marks.italic),
    underline: markIsOn(state, schema.marks.underline),
    strike: markIsOn(state, schema.marks.strike),
  };
  const color = colorAt(state);
  if (color !== null) marks.color = color;
  return marks;
}

let lastMarks = '';
function reportSelection(state) {
  const marks = marksOf(state);
  const text = JSON.stringify(marks);
  if (text === lastMarks) return;
  lastMarks = text;
  post({ type: 'selectionChanged', marks });
}

// Whatever a paste brings, its colours are the note's own: a colour mark that
// is not one of the six becomes the nearest of them, or goes.
function noteColorsOnly(fragment) {
  const nodes = [];
  fragment.forEach((node) => {
    if (node.isText) {
      const marks = [];
      for (const mark of node.marks) {
        if (mark.type !== schema.marks.textColor) marks.push(mark);
        else if (textColors.includes(mark.attrs.color) && mark.attrs.color !== textColors[0]) marks.push(mark);
        else {
          const color = noteColorFor(mark.attrs.color);
          if (color) marks.push(schema.marks.textColor.create({ color }));
        }
      }
      nodes.push(node.mark(marks));
    } else {
      nodes.push(node.copy(noteColorsOnly(node.content)));
    }
  });
  return Fragment.fromArray(nodes);
}

const view = new EditorView(document.getElementById('editor'), {
  state: stateFor(emptyDoc()),
  attributes: { class: 'note-editor', spellcheck: 'false' },
  transformPasted: (slice) => new Slice(noteColorsOnly(slice.content), slice.openStart, slice.openEnd),
  dispatchTransaction(tr) {
    const state = view.state.apply(tr);
    view.updateState(state);
    if (tr.docChanged) post({ type: 'docChanged', pm: state.doc.toJSON(), keys: keysTaken });
    reportSelection(state);
  },
});

function run(command) {
  command(view.state, view.dispatch, view);
}

function setTextColor(hex) {
  const type = schema.marks.textColor;
  const { from, to, empty } = view.state.selection;
  let tr = view.state.tr;
  if (empty) {
    tr = tr.removeStoredMark(type);
    if (hex != null) tr = tr.addStoredMark(type.create({ color: hex }));
  } else {
    tr = tr.removeMark(from, to, type);
    if (hex != null) tr = tr.addMark(from, to, type.create({ color: hex }));
  }
  view.dispatch(tr);
}

let veiled = false;
// The picture under the page last asked for, once it shows.
let underPages = 0;
let underPageReady = Promise.resolve();

window.noteComposer = {
  setChrome(on) {
    document.body.classList.toggle('chrome', !!on);
  },
  setPaper(hex) {
    document.documentElement.style.setProperty('--paper', String(hex));
  },
  // A document from the host replaces the page's and starts a fresh history;
  // it is not reported back.
  setDoc(json) {
    const state = stateFor(docFrom(json));
    view.updateState(state);
    view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
  },
  focus() {
    view.focus();
  },
  // While the note flies in, the page holds its text unseen; once shown (on
  // the picture under it) it says so after it has painted, so the host need
  // not follow the keys with the text it draws beneath.
  setVeiled(on) {
    veiled = !!on;
    if (veiled) {
      document.body.classList.add('veiled');
      return;
    }
    underPageReady.then(() => {
      if (veiled) return;
      document.body.classList.remove('veiled');
      requestAnimationFrame(() => requestAnimationFrame(() => post({ type: 'revealed' })));
    });
  },
  // The app's picture of the note under the page, shown behind the text so
  // that the page covers its square wholly. It takes the place of the last
  // one once decoded, and the page unveils only then: no frame shows the
  // text without it.
  setUnderPage(url) {
    const mine = ++underPages;
    const show = () => {
      // A later picture decoded first is not covered by this older one.
      if (mine === underPages)
        document.documentElement.style.setProperty('--under', url ? `url("${url}")` : 'none');
    };
    if (!url) {
      underPageReady = Promise.resolve().then(show);
      return;
    }
    const picture = new Image();
    picture.src = url;
    underPageReady = picture
      .decode()
      .catch(() => {})
      .then(show);
  },
  command(name) {
    const type = schema.marks[name];
    if (type && name !== 'textColor') run(toggleMark(type));
    view.focus();
  },
  setTextColor(hex) {
    setTextColor(hex);
    view.focus();
  },
  // For tests and tools: the page's document as JSON.
  doc() {
    return view.state.doc.toJSON();
  },
};
