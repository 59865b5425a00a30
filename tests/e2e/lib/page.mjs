// How a user meets the page: by the texts it shows, the labels of its fields and the roles of
// its controls, never by style classes.
import { Keys } from './webdriver.mjs';

// Runs in the page: the visible elements whose own rendered text, trimmed and with runs of
// white space made one blank, equals `text` (or matches it, when `isPattern`), innermost first.
const FIND_TEXT = `
  const [text, isPattern, selector] = arguments;
  const norm = (s) => s.replace(/\\s+/g, ' ').trim();
  const test = isPattern ? (s) => new RegExp(text, 'u').test(s) : (s) => s === text;
  const visible = (e) => {
    const r = e.getBoundingClientRect();
    const style = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0.05;
  };
  const all = [...document.querySelectorAll(selector || 'body *')].filter((e) => test(norm(e.innerText || '')));
  return all.filter((e) => !all.some((o) => o !== e && e.contains(o))).filter(visible);
`;

export class Page {
  constructor(session) {
    this.session = session;
  }

  async byText(text, selector) {
    const isPattern = text instanceof RegExp;
    return this.session.execute(FIND_TEXT, isPattern ? text.source : text, isPattern, selector ?? null);
  }

  // The first visible element showing `text`, waiting for it.
  async waitForText(text, { selector, timeout } = {}) {
    const ref = await this.session.waitFor(`the text ${text}`, async () => {
      const found = await this.byText(text, selector);
      return found.length ? found[0] : null;
    }, timeout);
    return this.session.element(ref);
  }

  async has(text, selector) {
    return (await this.byText(text, selector)).length > 0;
  }

  // A button by its visible text or its accessible name, waiting until it can be pressed.
  async button(name, timeout) {
    const ref = await this.session.waitFor(`an enabled button ${name}`, () =>
      this.session.execute(
        `const [name] = arguments;
         const norm = (s) => s.replace(/\\s+/g, ' ').trim();
         return [...document.querySelectorAll('button')].find((b) =>
           !b.disabled && b.getBoundingClientRect().width > 0 &&
           (norm(b.innerText) === name || b.getAttribute('aria-label') === name)) || null;`,
        name,
      ), timeout);
    return this.session.element(ref);
  }

  async buttonState(name) {
    return this.session.execute(
      `const [name] = arguments;
       const norm = (s) => s.replace(/\\s+/g, ' ').trim();
       const b = [...document.querySelectorAll('button')].find((b) =>
         norm(b.innerText) === name || b.getAttribute('aria-label') === name);
       return b ? { disabled: b.disabled, pressed: b.getAttribute('aria-pressed') } : null;`,
      name,
    );
  }

  async click(name, timeout) {
    await this.press(await this.button(name, timeout));
  }

  // A user scrolls a list until the control shows, then clicks it. WebKit's WebDriver brings
  // an element into the window's view but not into view inside a scrolling list.
  async press(element) {
    await this.session.execute("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });", element.ref());
    await element.click();
  }

  // The input that a label names (through its for attribute), or whose aria-label is `label`.
  async input(label) {
    const ref = await this.session.waitFor(`the field ${label}`, () =>
      this.session.execute(
        `const [label] = arguments;
         const norm = (s) => s.replace(/\\s+/g, ' ').trim();
         const byAria = document.querySelector('input[aria-label="' + CSS.escape(label) + '"]');
         if (byAria) return byAria;
         const l = [...document.querySelectorAll('label')].find((l) => norm(l.innerText) === label);
         if (!l) return null;
         return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector('input');`,
        label,
      ));
    return this.session.element(ref);
  }

  async inputByPlaceholder(placeholder, index = 0) {
    const ref = await this.session.waitFor(`the field with placeholder ${placeholder}`, async () => {
      const list = await this.session.execute(
        `return [...document.querySelectorAll('input')].filter((i) => i.placeholder === arguments[0]);`,
        placeholder,
      );
      return list[index] ?? null;
    });
    return this.session.element(ref);
  }

  // Replaces a field's text the way a user does: select all, delete, type.
  async fill(label, text) {
    const input = await this.input(label);
    await this.replaceText(input, text);
  }

  async replaceText(input, text) {
    await this.press(input);
    await input.type(`${Keys.control}a${Keys.null}${Keys.backspace}`);
    if (text !== '') await input.type(text);
    const now = await input.property('value');
    if (now !== text) throw new Error(`the field holds ${JSON.stringify(now)}, not ${JSON.stringify(text)}`);
  }

  // The heading of the screen shown: the step indicator marks it with aria-current.
  async currentStep() {
    return this.session.execute(
      `const li = document.querySelector('[aria-current="step"]');
       return li ? li.innerText.replace(/\\s+/g, ' ').trim() : null;`,
    );
  }

  // Waits for the screen transitions to end: the animation library leaves its inline
  // opacity at 1 and its transform at none once an element has arrived.
  async settle(timeout = 5000) {
    await this.session.waitFor('the screen to settle', () => this.session.execute(
      `return [...document.querySelectorAll('[style]')].every((e) =>
         (e.style.opacity === '' || e.style.opacity === '1') &&
         (e.style.transform === '' || e.style.transform === 'none'));`,
    ), timeout);
  }

  // The focused control by the name a user knows it by: its label, its own text or its
  // aria-label; null while the focus is on the document itself.
  async focused() {
    return this.session.execute(
      `const e = document.activeElement;
       if (!e || e === document.body) return null;
       const norm = (s) => s.replace(/\\s+/g, ' ').trim();
       const label = (e.id && document.querySelector('label[for="' + CSS.escape(e.id) + '"]')) || e.closest('label');
       return e.getAttribute('aria-label') || (label && norm(label.innerText)) || norm(e.innerText || '');`,
    );
  }

  async waitForFocus(name, timeout) {
    await this.session.waitFor(`the focus on ${name}`, async () => (await this.focused()) === name, timeout);
  }

  // Keys to the focused control: text is typed character by character.
  async keys(text, held) {
    await this.session.pressKeys(text, held);
  }

  // Moves the focus with Tab, as a keyboard user does, until it reaches the named control.
  async tabTo(name, most = 40) {
    const path = [];
    for (let i = 0; i < most; i++) {
      await this.keys(Keys.tab);
      const now = await this.focused();
      if (now === name) return;
      path.push(now);
    }
    throw new Error(`Tab did not reach ${name} in ${most} presses: ${JSON.stringify(path)}`);
  }

  // What spills: the element's text out of its box, or its box out of the panel.
  async spills(element) {
    return this.session.execute(
      `const el = arguments[0];
       const box = el.getBoundingClientRect();
       const range = document.createRange();
       range.selectNodeContents(el);
       const text = range.getBoundingClientRect();
       const panel = document.querySelector('section').getBoundingClientRect();
       const found = [];
       if (el.scrollWidth > el.clientWidth || text.right > box.right + 1 || text.left < box.left - 1) found.push('text out of its box');
       if (box.left < panel.left - 1 || box.right > panel.right + 1) found.push('box out of the panel');
       return found;`,
      element.ref(),
    );
  }

  async screenshot(shots, name) {
    await this.settle().catch(() => {});
    await shots.save(this.session, name);
  }
}
