import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PREVIEW_TIME_LIMIT_MS,
  PreviewRunner,
  handlePreviewRequest,
  type PreviewReply,
  type PreviewRequest,
  type WorkerLike,
} from '../src/previewRunner';
import { runPreview, type PreviewAnswer } from '../src/preview';

/** A worker that answers only when the test says so, as the real one does after its work. */
class FakeWorker implements WorkerLike {
  onmessage: ((event: { data: PreviewReply }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  received: PreviewRequest[] = [];
  terminated = false;
  postMessage(message: PreviewRequest) {
    this.received.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answerLast() {
    this.onmessage?.({ data: handlePreviewRequest(this.received.at(-1)!) });
  }
}

function setUp() {
  const workers: FakeWorker[] = [];
  const runner = new PreviewRunner(() => {
    const w = new FakeWorker();
    workers.push(w);
    return w;
  });
  const answers: PreviewAnswer[] = [];
  const record = (a: PreviewAnswer) => answers.push(a);
  return { workers, runner, answers, record };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('PreviewRunner', () => {
  it('hands the request to a worker and delivers its result unchanged', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('a+', 'g', 'caab a', record);
    expect(workers).toHaveLength(1);
    expect(workers[0].received).toEqual([{ id: 1, pattern: 'a+', flags: 'g', text: 'caab a' }]);
    expect(answers).toEqual([]);
    workers[0].answerLast();
    expect(answers).toEqual([runPreview('a+', 'g', 'caab a')]);
    // The limit timer is gone: nothing more arrives, the worker is kept for the next run.
    vi.advanceTimersByTime(PREVIEW_TIME_LIMIT_MS * 2);
    expect(answers).toHaveLength(1);
    runner.run('b', 'g', 'b', record);
    expect(workers).toHaveLength(1);
    expect(workers[0].terminated).toBe(false);
  });

  it('ends a worker that passes the time limit, reports a timeout, and starts afresh', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('(a+)+$', 'g', 'a'.repeat(30) + '!', record);
    vi.advanceTimersByTime(PREVIEW_TIME_LIMIT_MS - 1);
    expect(answers).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(answers).toEqual(['timeout']);
    expect(workers[0].terminated).toBe(true);
    // A late answer of the ended worker is not delivered.
    workers[0].answerLast();
    expect(answers).toEqual(['timeout']);

    runner.run('x', 'g', 'xx', record);
    expect(workers).toHaveLength(2);
    workers[1].answerLast();
    expect(answers[1]).toEqual(runPreview('x', 'g', 'xx'));
  });

  it('a new run ends a busy worker; only the newest answer arrives', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('old', 'g', 'old', record);
    runner.run('new', 'g', 'new', record);
    expect(workers[0].terminated).toBe(true);
    workers[0].answerLast();
    workers[1].answerLast();
    expect(answers).toEqual([runPreview('new', 'g', 'new')]);
    // The new run has its own full limit.
    vi.advanceTimersByTime(PREVIEW_TIME_LIMIT_MS);
    expect(answers).toHaveLength(1);
  });

  it('an answer to another request id is ignored', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('a', 'g', 'a', record);
    workers[0].onmessage?.({ data: { id: 99, result: { error: null, matches: [] } } });
    expect(answers).toEqual([]);
    workers[0].answerLast();
    expect(answers).toHaveLength(1);
  });

  it('cancel drops the pending run without an answer; dispose ends the worker', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('a', 'g', 'a', record);
    runner.cancel();
    expect(workers[0].terminated).toBe(true);
    vi.advanceTimersByTime(PREVIEW_TIME_LIMIT_MS * 2);
    expect(answers).toEqual([]);
    runner.run('a', 'g', 'a', record);
    workers[1].answerLast();
    runner.cancel(); // nothing pending: the idle worker stays
    expect(workers[1].terminated).toBe(false);
    runner.dispose();
    expect(workers[1].terminated).toBe(true);
  });

  it('without workers the run is answered on the page thread', () => {
    const answers: PreviewAnswer[] = [];
    const noWorkers = new PreviewRunner(() => {
      throw new Error('Worker is not defined');
    });
    noWorkers.run('b', 'g', 'abcb', (a) => answers.push(a));
    expect(answers).toEqual([runPreview('b', 'g', 'abcb')]);
  });

  it('a worker that fails is replaced and the run sent again, never run on the page thread', () => {
    const { workers, runner, answers, record } = setUp();
    runner.run('b', 'g', 'abcb', record);
    workers[0].onerror?.(new Event('error'));
    expect(workers[0].terminated).toBe(true);
    expect(workers).toHaveLength(2);
    expect(workers[1].received.map((r) => r.pattern)).toEqual(['b']);
    expect(answers).toEqual([]);
    workers[1].answerLast();
    expect(answers).toEqual([runPreview('b', 'g', 'abcb')]);

    // Workers that keep failing are replaced a few times; then the time limit answers.
    runner.run('(a+)+$', 'g', 'aaaa!', record);
    for (let i = 1; i <= 10; i++) workers.at(-1)!.onerror?.(new Event('error'));
    expect(workers).toHaveLength(5);
    expect(answers).toHaveLength(1);
    vi.advanceTimersByTime(PREVIEW_TIME_LIMIT_MS);
    expect(answers.at(-1)).toBe('timeout');
  });
});
