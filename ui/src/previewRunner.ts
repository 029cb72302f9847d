// Runs the Regex Builder's live test off the page's thread: the web view's engine backtracks,
// so a pattern like (a+)+$ can take minutes on a short text. Each run goes to a worker and gets
// a time limit; past it the worker is ended and the run reports that it timed out. The worker's
// side is handlePreviewRequest (previewWorker.ts). Tested by ui/tests/previewRunner.test.ts.
import { runPreview, type PreviewAnswer, type PreviewResult } from './preview';

export const PREVIEW_TIME_LIMIT_MS = 1000;

export const PREVIEW_TIMEOUT_MESSAGE =
  "This pattern took too long on this text in the page's preview, which stopped it after 1 second. The desktop scanner's engine keeps such patterns from running away (its search takes linear time in the length of the text), though a large text still takes a while.";

export interface PreviewRequest {
  id: number;
  pattern: string;
  flags: string;
  text: string;
}

export interface PreviewReply {
  id: number;
  result: PreviewResult;
}

/** The part of a Worker the runner uses, so tests can hand in a fake. */
export interface WorkerLike {
  postMessage(message: PreviewRequest): void;
  terminate(): void;
  onmessage: ((event: { data: PreviewReply }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export function handlePreviewRequest(request: PreviewRequest): PreviewReply {
  return { id: request.id, result: runPreview(request.pattern, request.flags, request.text) };
}

interface Pending {
  request: PreviewRequest;
  done: (answer: PreviewAnswer) => void;
  timer: ReturnType<typeof setTimeout>;
  restarts: number;
}

// How often one run may replace a worker that failed before the time limit ends it.
const MAX_RESTARTS = 3;

export class PreviewRunner {
  private worker: WorkerLike | null = null;
  private pending: Pending | null = null;
  private nextId = 1;

  /** `spawn` may throw where workers are unavailable; runs then stay on the page's thread. */
  constructor(
    private readonly spawn: () => WorkerLike,
    private readonly limitMs = PREVIEW_TIME_LIMIT_MS,
  ) {}

  /**
   * Starts a run; `done` is called once with its answer, unless another run or cancel()
   * comes first. A worker still busy with an earlier run is ended, not waited for.
   */
  run(pattern: string, flags: string, text: string, done: (answer: PreviewAnswer) => void): void {
    if (this.pending !== null) this.discardWorker();
    const request = { id: this.nextId++, pattern, flags, text };
    const worker = this.workerOrNull();
    if (worker === null) {
      done(handlePreviewRequest(request).result);
      return;
    }
    const timer = setTimeout(() => {
      this.discardWorker();
      done('timeout');
    }, this.limitMs);
    this.pending = { request, done, timer, restarts: 0 };
    worker.postMessage(request);
  }

  /** Drops the pending run, if any: its answer is never delivered. */
  cancel(): void {
    if (this.pending !== null) this.discardWorker();
  }

  dispose(): void {
    this.discardWorker();
  }

  private workerOrNull(): WorkerLike | null {
    if (this.worker !== null) return this.worker;
    let worker: WorkerLike;
    try {
      worker = this.spawn();
    } catch {
      return null;
    }
    worker.onmessage = (event) => this.settle(event.data);
    // A worker that fails mid-run is replaced and the run sent again, within the same time
    // limit: the page's own thread never runs a pattern that may backtrack for minutes.
    worker.onerror = () => this.restart();
    this.worker = worker;
    return worker;
  }

  private restart(): void {
    const pending = this.pending;
    this.endWorker();
    if (pending === null || pending.restarts === MAX_RESTARTS) return;
    pending.restarts += 1;
    const next = this.workerOrNull();
    if (next !== null) {
      next.postMessage(pending.request);
      return;
    }
    clearTimeout(pending.timer);
    this.pending = null;
    pending.done(handlePreviewRequest(pending.request).result);
  }

  private settle(reply: PreviewReply): void {
    const pending = this.pending;
    if (pending === null || reply.id !== pending.request.id) return;
    clearTimeout(pending.timer);
    this.pending = null;
    pending.done(reply.result);
  }

  private discardWorker(): void {
    if (this.pending !== null) clearTimeout(this.pending.timer);
    this.pending = null;
    this.endWorker();
  }

  private endWorker(): void {
    if (this.worker !== null) {
      this.worker.onmessage = null;
      this.worker.onerror = null;
      this.worker.terminate();
    }
    this.worker = null;
  }
}
