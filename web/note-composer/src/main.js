// The page in which a note is written. The host drives it through
// window.noteComposer and hears from it through the "noteBridge" object of
// the web channel.
//
// What the person does to the note reaches the page as the host's journal:
// entries in order, each with the sequence number the host gave it, applied
// by apply() with this page's editor (typed text, Return, Backspace, Delete,
// caret moves, pastes, mark toggles, undo, the commit and the cancel). Every
// report of the page's state says which entry it was made after ("seq"), so
// the host knows exactly which entries the document it holds has in it, and
// can give a fresh page that document and selection ("setDoc") and the
// entries after it, should this page end.
//
// Messages: "docChanged" (the document changed: pm, seq, sel, stored),
// "state" (only the selection or the stored marks did: seq, sel, stored),
// "selectionChanged" (the marks at the selection, for the format bar),
// "commit" (the whole document at the commit entry, with its seq), "cancel",
// "copied" (what a copy or cut entry took: text and html) and "revealed".
// A document the host sets is never reported back as a change.
import { DOMSerializer, Fragment, Schema, Slice } from 'prosemirror-model';
import { EditorState, Plugin, Selection, TextSelection } from 'prosemirror-state';
import { Decoration, DecorationSet, EditorView } from 'prosemirror-view';
import {
  baseKeymap,
  deleteSelection,
  joinBackward,
  joinForward,
  selectAll,
  toggleMark,
} from 'prosemirror-commands';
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

// The last journal entry applied, and the document the host last set (its
// number): both go with every report.
let applied = 0;
let generation = 0;
// Entries up to this one were applied by a page before this one: what they
// copied or cut went to the clipboard then, and is not written again.
let quietUpTo = 0;
// When the person made the entry being applied (the host's stamp): the
// history groups undo steps by it, so a page that replays the entries later
// undoes them in the steps the person's typing made.
let entryTime = null;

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

// The page never holds the keyboard (the app keeps it, and hands the page
// its keys as entries), so the browser shows no caret of its own: the page
// draws one where the next letter goes, blinking, and still while keys come.
const caret = document.createElement('div');
caret.className = 'note-caret';
caret.hidden = true;
document.querySelector('.note-surface').appendChild(caret);

function placeCaret(editor) {
  const { empty, head, $head } = editor.state.selection;
  if (!empty) {
    caret.hidden = true;
    return;
  }
  // At the start of a line the caret stands before its first letter, never
  // after the last one of the line before.
  const at = editor.coordsAtPos(head, $head.parentOffset === 0 ? 1 : -1);
  caret.style.left = `${Math.round(at.left)}px`;
  caret.style.top = `${Math.round(at.top)}px`;
  caret.style.height = `${Math.max(1, Math.round(at.bottom - at.top))}px`;
  caret.hidden = false;
  // Each move starts the blink again, shown.
  caret.classList.remove('blinking');
  void caret.offsetWidth;
  caret.classList.add('blinking');
}

function caretPlugin() {
  return new Plugin({
    view(editor) {
      placeCaret(editor);
      return { update: placeCaret };
    },
  });
}

// What an input method is still composing, shown underlined at the caret
// until it commits (its commit comes as a journal entry); never part of the
// document.
let composing = '';
function composingPlugin() {
  return new Plugin({
    props: {
      decorations(state) {
        if (!composing) return null;
        const shown = document.createElement('span');
        shown.className = 'note-composing';
        shown.textContent = composing;
        return DecorationSet.create(state.doc, [
          Decoration.widget(state.selection.head, shown, { side: -1, key: `composing:${composing}` }),
        ]);
      },
    },
  });
}

// Keys reach the page only as journal entries; the editor handles none of
// its own.
function plugins() {
  return [history(), caretPlugin(), composingPlugin()];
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

// What the page holds, as the host restores it: the selection and the marks
// the next text takes.
function stateReport(state) {
  const { anchor, head } = state.selection;
  return {
    seq: applied,
    gen: generation,
    sel: { anchor, head },
    stored: state.storedMarks ? state.storedMarks.map((mark) => mark.toJSON()) : null,
  };
}

// Changes made while entries are applied are reported once, after them.
let applying = false;
let docDirty = false;
let stateDirty = false;

function report() {
  if (docDirty) post({ type: 'docChanged', pm: view.state.doc.toJSON(), ...stateReport(view.state) });
  else if (stateDirty) post({ type: 'state', ...stateReport(view.state) });
  docDirty = false;
  stateDirty = false;
  reportSelection(view.state);
}

const view = new EditorView(document.getElementById('editor'), {
  state: stateFor(emptyDoc()),
  attributes: { class: 'note-editor', spellcheck: 'false' },
  transformPasted: (slice) => new Slice(noteColorsOnly(slice.content), slice.openStart, slice.openEnd),
  // Keys come as entries (the host holds them all); a key that reaches the
  // page itself does nothing.
  handleKeyDown: () => true,
  handleKeyPress: () => true,
  dispatchTransaction(tr) {
    if (entryTime !== null) tr.setTime(entryTime);
    const before = view.state;
    const state = before.apply(tr);
    view.updateState(state);
    if (tr.docChanged) docDirty = true;
    else if (!state.selection.eq(before.selection) || state.storedMarks !== before.storedMarks) stateDirty = true;
    if (!applying) report();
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

function dispatchSelection(anchor, head) {
  const { doc } = view.state;
  const clamp = (pos) => Math.max(0, Math.min(doc.content.size, pos));
  const selection = TextSelection.between(doc.resolve(clamp(anchor)), doc.resolve(clamp(head)));
  view.dispatch(view.state.tr.setSelection(selection).scrollIntoView());
}

// One code point (a surrogate pair whole) from `pos` in `direction`, or
// across the paragraph break at a paragraph's edge.
function charStep(pos, direction) {
  const $pos = view.state.doc.resolve(pos);
  const text = $pos.parent.textContent;
  const offset = $pos.parentOffset;
  if (direction < 0) {
    if (offset === 0) return Selection.near(view.state.doc.resolve(Math.max(0, pos - 2)), -1).head;
    const pair = offset >= 2 && /[\uDC00-\uDFFF]/.test(text[offset - 1]) && /[\uD800-\uDBFF]/.test(text[offset - 2]);
    return pos - (pair ? 2 : 1);
  }
  if (offset === text.length) {
    const next = Math.min(view.state.doc.content.size, pos + 2);
    return Selection.near(view.state.doc.resolve(next), 1).head;
  }
  const pair = /[\uD800-\uDBFF]/.test(text[offset]) && /[\uDC00-\uDFFF]/.test(text[offset + 1] || '');
  return pos + (pair ? 2 : 1);
}

// Where the browser's own caret movement takes the head (by word or line,
// which only the laid-out page knows).
function laidOutStep(head, direction, granularity) {
  const selection = window.getSelection();
  const at = view.domAtPos(head);
  selection.collapse(at.node, at.offset);
  selection.modify('move', direction < 0 ? 'backward' : 'forward', granularity);
  if (!selection.focusNode || !view.dom.contains(selection.focusNode)) return head;
  return view.posAtDOM(selection.focusNode, selection.focusOffset);
}

function moveCaret(entry, step) {
  const { anchor, head, empty, from, to } = view.state.selection;
  let target;
  if (!entry.shift && !empty && (entry.key === 'ArrowLeft' || entry.key === 'ArrowRight'))
    target = entry.key === 'ArrowLeft' ? from : to; // a selection collapses to its edge
  else target = step(head);
  dispatchSelection(entry.shift ? anchor : target, target);
}

function deleteOne(direction, byWord) {
  const state = view.state;
  if (!state.selection.empty) return run(deleteSelection);
  const { head } = state.selection;
  const $head = state.doc.resolve(head);
  const atEdge = direction < 0 ? $head.parentOffset === 0 : $head.parentOffset === $head.parent.content.size;
  if (atEdge) return run(direction < 0 ? joinBackward : joinForward);
  const other = byWord ? laidOutStep(head, direction, 'word') : charStep(head, direction);
  const [from, to] = direction < 0 ? [Math.max(other, $head.start()), head] : [head, Math.min(other, $head.end())];
  if (from < to) view.dispatch(state.tr.delete(from, to).scrollIntoView());
}

const keyEntries = {
  Enter: () => run(baseKeymap.Enter),
  Backspace: (entry) => deleteOne(-1, entry.ctrl),
  Delete: (entry) => deleteOne(1, entry.ctrl),
  ArrowLeft: (entry) =>
    moveCaret(entry, (head) => (entry.ctrl ? laidOutStep(head, -1, 'word') : charStep(head, -1))),
  ArrowRight: (entry) =>
    moveCaret(entry, (head) => (entry.ctrl ? laidOutStep(head, 1, 'word') : charStep(head, 1))),
  ArrowUp: (entry) => moveCaret(entry, (head) => laidOutStep(head, -1, 'line')),
  ArrowDown: (entry) => moveCaret(entry, (head) => laidOutStep(head, 1, 'line')),
  Home: (entry) =>
    moveCaret(entry, (head) => (entry.ctrl ? Selection.atStart(view.state.doc).head : laidOutStep(head, -1, 'lineboundary'))),
  End: (entry) =>
    moveCaret(entry, (head) => (entry.ctrl ? Selection.atEnd(view.state.doc).head : laidOutStep(head, 1, 'lineboundary'))),
};

function copied(cut) {
  const { from, to, empty } = view.state.selection;
  if (empty) return;
  if (applied <= quietUpTo) {
    if (cut) run(deleteSelection);
    return;
  }
  const slice = view.state.doc.slice(from, to);
  const holder = document.createElement('div');
  holder.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(slice.content));
  post({ type: 'copied', text: view.state.doc.textBetween(from, to, '\n\n'), html: holder.innerHTML });
  if (cut) run(deleteSelection);
}

function applyEntry(entry) {
  switch (entry.do) {
    case 'text':
      // Typed over the selection, whatever its kind (all of the note
      // selected too), which then collapses after the text, as typing does.
      view.dispatch(view.state.tr.insertText(String(entry.text)).scrollIntoView());
      break;
    case 'key': {
      const handler = keyEntries[entry.key];
      if (handler) handler(entry);
      break;
    }
    case 'paste':
      if (entry.html) view.pasteHTML(String(entry.html));
      else if (entry.text) view.pasteText(String(entry.text));
      break;
    case 'mark': {
      const type = schema.marks[entry.mark];
      if (type && entry.mark !== 'textColor') run(toggleMark(type));
      break;
    }
    case 'color':
      setTextColor(entry.hex == null ? null : String(entry.hex));
      break;
    case 'undo':
      run(undo);
      break;
    case 'redo':
      run(redo);
      break;
    case 'selectAll':
      run(selectAll);
      break;
    case 'copy':
      copied(false);
      break;
    case 'cut':
      copied(true);
      break;
    case 'commit':
      post({ type: 'commit', pm: view.state.doc.toJSON(), ...stateReport(view.state) });
      break;
    case 'cancel':
      post({ type: 'cancel' });
      break;
    default:
      break;
  }
}

let veiled = false;
// The picture under the page last asked for, once it shows.
let underPages = 0;
let underPageReady = Promise.resolve();

// The note's face loaded: the face blocks text until it has, so a page
// unveiled before would show the picture under it with no text on it, over
// the text the app draws beneath. A face that fails to load does not hold
// the page veiled.
function noteFaceReady() {
  const style = getComputedStyle(view.dom);
  return document.fonts
    .load(`${style.fontWeight} ${style.fontSize} ${style.fontFamily}`)
    .catch(() => {});
}

// The text moves under the caret when the face loads or the page is sized
// again.
document.fonts.addEventListener('loadingdone', () => placeCaret(view));
new ResizeObserver(() => placeCaret(view)).observe(view.dom);

// Whether the note's face has loaded (or there is none to wait for).
function noteFaceLoaded() {
  const style = getComputedStyle(view.dom);
  try {
    return document.fonts.check(`${style.fontWeight} ${style.fontSize} ${style.fontFamily}`);
  } catch (error) {
    return true; // a face the engine cannot name is none to wait for
  }
}

// The host's entries waiting for the note's face, in order.
let waitingEntries = [];

function applyWaiting() {
  const entries = waitingEntries;
  if (entries.length === 0) return;
  waitingEntries = [];
  applying = true;
  try {
    for (const entry of entries) {
      if (!(entry.seq > applied)) continue;
      // Reports made by the entry itself (its commit) say it is in.
      applied = entry.seq;
      entryTime = typeof entry.at === 'number' ? entry.at : null;
      try {
        applyEntry(entry);
      } catch (error) {
        // An entry the editor cannot apply leaves the note as it was.
      } finally {
        entryTime = null;
      }
    }
  } finally {
    applying = false;
    stateDirty = true;
    report();
  }
}

window.noteComposer = {
  // The host's journal entries, in order; an entry applied already (one the
  // host sends again to a page it restored) is passed over.
  // Entries that move by words or lines go by the laid-out text: none is
  // applied before the note's face has loaded (a fresh page replaying the
  // journal would else break the lines elsewhere than the person saw them).
  apply(entries) {
    const waiting = waitingEntries.length > 0;
    waitingEntries.push(...entries);
    if (waiting) return;
    if (noteFaceLoaded()) applyWaiting();
    else noteFaceReady().then(applyWaiting);
  },
  setChrome(on) {
    document.body.classList.toggle('chrome', !!on);
  },
  setPaper(hex) {
    document.documentElement.style.setProperty('--paper', String(hex));
  },
  // A document from the host replaces the page's and starts a fresh history;
  // it is not reported back. With it come the host's number for it, and may
  // come the selection and stored marks to restore and the last journal
  // entry it holds.
  setDoc(json, restore) {
    applyWaiting(); // entries sent before the document go before it
    if (restore && typeof restore.gen === 'number') generation = restore.gen;
    quietUpTo = restore && typeof restore.quiet === 'number' ? restore.quiet : 0;
    let state = stateFor(docFrom(json));
    let tr = state.tr.setSelection(TextSelection.atEnd(state.doc));
    if (restore && restore.sel) {
      const size = state.doc.content.size;
      const clamp = (pos) => Math.max(0, Math.min(size, Number(pos) || 0));
      tr = tr.setSelection(
        TextSelection.between(state.doc.resolve(clamp(restore.sel.anchor)), state.doc.resolve(clamp(restore.sel.head))),
      );
    }
    if (restore && Array.isArray(restore.stored)) {
      try {
        tr = tr.setStoredMarks(restore.stored.map((mark) => schema.markFromJSON(mark)));
      } catch (error) {
        // Marks the note does not know are left off.
      }
    }
    if (restore && typeof restore.seq === 'number') applied = restore.seq;
    view.updateState(state.apply(tr));
    post({ type: 'state', ...stateReport(view.state) });
  },
  focus() {
    view.focus();
  },
  setComposing(text) {
    const next = text == null ? '' : String(text);
    if (next === composing) return;
    composing = next;
    // Drawn again with the same state: nothing changes in the note.
    view.updateState(view.state);
    placeCaret(view);
  },
  // While the note flies in, the page holds its text unseen; once shown (on
  // the picture under it, in the note's face) it says so after it has
  // painted, so the host need not follow the keys with the text it draws
  // beneath.
  setVeiled(on) {
    veiled = !!on;
    if (veiled) {
      document.body.classList.add('veiled');
      return;
    }
    Promise.all([underPageReady, noteFaceReady()]).then(() => {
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
  // For tests and tools: the page's document as JSON.
  doc() {
    return view.state.doc.toJSON();
  },
};
