// One call on its way at a time: a request made meanwhile waits, and when the call ends only
// the newest waiting request is sent, so a large text typed into is never scanned once per
// pause while older scans are still running. Tested by ui/tests/scanQueue.test.ts.

export class LatestOnlyQueue<Args, Answer> {
  private busy = false;
  private waiting: { args: Args } | null = null;

  /** `onAnswer` gets each successful answer; `onIdle` runs when a call ends and none waits. */
  constructor(
    private readonly send: (args: Args) => Promise<Answer>,
    private readonly onAnswer: (answer: Answer) => void,
    private readonly onIdle: () => void,
  ) {}

  request(args: Args): void {
    if (this.busy) {
      this.waiting = { args };
      return;
    }
    this.start(args);
  }

  private start(args: Args): void {
    this.busy = true;
    let call: Promise<Answer>;
    try {
      call = this.send(args);
    } catch (e) {
      call = Promise.reject(e);
    }
    call
      .then(this.onAnswer, () => {})
      .finally(() => {
        this.busy = false;
        const next = this.waiting;
        this.waiting = null;
        if (next !== null) this.start(next.args);
        else this.onIdle();
      });
  }
}
