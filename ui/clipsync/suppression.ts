// Contents this PC has just placed or sent, by fingerprint, for a short
// while: the clipboard change that placing causes must not be shared back.

export const SUPPRESSION_TTL_MS = 15_000;

export class SuppressionSet {
  private readonly expiries = new Map<string, number>();

  constructor(readonly ttlMs = SUPPRESSION_TTL_MS) {}

  add(fingerprint: string, now: number): void {
    this.expiries.set(fingerprint, now + this.ttlMs);
    this.prune(now);
  }

  has(fingerprint: string, now: number): boolean {
    const expiry = this.expiries.get(fingerprint);
    if (expiry === undefined) return false;
    if (expiry > now) return true;
    this.expiries.delete(fingerprint);
    return false;
  }

  prune(now: number): void {
    for (const [fingerprint, expiry] of this.expiries) {
      if (expiry <= now) this.expiries.delete(fingerprint);
    }
  }

  get size(): number {
    return this.expiries.size;
  }
}
