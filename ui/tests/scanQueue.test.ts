import { describe, expect, it } from 'vitest';
import { LatestOnlyQueue } from '../src/scanQueue';

// A send whose calls the test answers by hand.
function harness() {
  const calls: { args: string; answer: (v: string) => void; fail: () => void }[] = [];
  const answers: string[] = [];
  let idle = 0;
  const queue = new LatestOnlyQueue<string, string>(
    (args) =>
      new Promise((resolve, reject) => {
        calls.push({ args, answer: resolve, fail: () => reject(new Error('no')) });
      }),
    (answer) => answers.push(answer),
    () => idle++,
  );
  return { queue, calls, answers, idleCount: () => idle };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('LatestOnlyQueue', () => {
  it('keeps one call on its way and sends only the newest request made meanwhile', async () => {
    const h = harness();
    h.queue.request('a');
    h.queue.request('b');
    h.queue.request('c');
    expect(h.calls.map((c) => c.args)).toEqual(['a']);
    h.calls[0].answer('A');
    await settle();
    expect(h.answers).toEqual(['A']);
    expect(h.calls.map((c) => c.args)).toEqual(['a', 'c']);
    expect(h.idleCount()).toBe(0);
    h.calls[1].answer('C');
    await settle();
    expect(h.answers).toEqual(['A', 'C']);
    expect(h.idleCount()).toBe(1);
  });

  it('sends at once when nothing is on its way', async () => {
    const h = harness();
    h.queue.request('a');
    h.calls[0].answer('A');
    await settle();
    h.queue.request('b');
    expect(h.calls.map((c) => c.args)).toEqual(['a', 'b']);
  });

  it('goes on after a failed call: no answer from it, the waiting request is sent', async () => {
    const h = harness();
    h.queue.request('a');
    h.queue.request('b');
    h.calls[0].fail();
    await settle();
    expect(h.answers).toEqual([]);
    expect(h.calls.map((c) => c.args)).toEqual(['a', 'b']);
    h.calls[1].fail();
    await settle();
    expect(h.idleCount()).toBe(1);
    h.queue.request('c');
    expect(h.calls.map((c) => c.args)).toEqual(['a', 'b', 'c']);
  });

  it('treats a send that throws as a failed call', async () => {
    let idle = 0;
    const queue = new LatestOnlyQueue<string, string>(
      () => {
        throw new Error('bridge missing');
      },
      () => {},
      () => idle++,
    );
    queue.request('a');
    await settle();
    expect(idle).toBe(1);
  });
});
