// The keys a pairing produces, as stored (Base64 and hex) and as a channel
// uses them (bytes).

import { base64ToBytes } from "./bytes.js";

export interface SessionKeys {
  /** Base64 of 32 bytes: the phone seals with it, the PC opens with it. */
  masterToSlave: string;
  /** Base64 of 32 bytes: the PC seals with it, the phone opens with it. */
  slaveToMaster: string;
  /** 64 lower-case hex characters. */
  transcriptHash: string;
}

export interface ChannelKeys {
  masterToSlave: Uint8Array;
  slaveToMaster: Uint8Array;
}

export function channelKeys(keys: SessionKeys): ChannelKeys {
  return {
    masterToSlave: base64ToBytes(keys.masterToSlave),
    slaveToMaster: base64ToBytes(keys.slaveToMaster),
  };
}
