// Secure messaging with the paired phone: sealing, the channel, the roster
// and its mailboxes, and pairing. Reaches the core only through the Invoke
// each caller passes in, so it runs unchanged in the page and in Node.

export type { Invoke } from "./host.js";
export type { Now, Sleep } from "./clock.js";
export { systemNow, systemSleep } from "./clock.js";
export type { RandomBytes } from "./random.js";
export { systemRandomBytes } from "./random.js";
export { base64ToBytes, bytesToBase64 } from "./bytes.js";

export { aesGcmDecrypt, aesGcmEncrypt } from "./aes_gcm.js";
export type { Envelope } from "./envelope.js";
export {
  MessageTypes,
  defaultCapabilities,
  type Capabilities,
  type MessageType,
  type MessageTypeInfo,
  type MessageTypeTable,
  type Role,
} from "./message_types.js";
export { channelKeys, type ChannelKeys, type SessionKeys } from "./session_keys.js";
export { ChannelError, PairingError, type ChannelErrorCode, type PairingErrorCode } from "./errors.js";
export {
  SecureChannel,
  type Decision,
  type RefusalReason,
  type SecureChannelOptions,
  type SentEnvelope,
} from "./channel.js";

export { RelayTransport, type MailboxTransport, type RecvResponse, type RelayFrame } from "./transport.js";
export {
  addRosterEntry,
  findMaster,
  keyringUnreachable,
  loadRoster,
  masterOf,
  readRoster,
  runRosterUpdate,
  saveRoster,
  touchRosterEntry,
  unpair,
  type NewRosterEntry,
  type Roster,
  type RosterEntry,
  type RosterRead,
} from "./roster.js";
export { SessionStates, defaultSessionStates } from "./sessions.js";
export { MailboxReader, withDeadline, type EnvelopeMatch, type MailboxReaderOptions } from "./mailbox_reader.js";
export {
  MAILBOX_POLL_PAUSE_MS,
  clipKeyMailbox,
  clipKeyReader,
  pollClipKeys,
  pollMessages,
  sendAwaitingReply,
  sendMessage,
  sessionReader,
  type AcceptedDecision,
  type MessagingDeps,
  type PolledMessage,
  type SentAwaitingReply,
} from "./messaging.js";

export {
  CODE_ALPHABET,
  formatPairingCode,
  normalizePairingCode,
  pairingQrText,
  rendezvousMailbox,
} from "./pairing_code.js";
export {
  derivePairing,
  deviceIdOf,
  pairingSessionId,
  type DerivePairingInput,
  type DerivedPairing,
  type PairingHello,
  type PairingPeer,
} from "./pairing_derive.js";
export {
  STATUS_CHECK_CODE,
  STATUS_WAITING,
  createHello,
  createPairingOffer,
  forgetDevicePublicKey,
  runSlavePairing,
  type PairingOffer,
  type PairingResult,
  type SlavePairingOptions,
} from "./pairing.js";

export {
  hostOf,
  processName,
  suggestTarget,
  titleWord,
  type ForegroundContext,
  type Suggestion,
  type SuggestionSource,
} from "./suggest.js";
export {
  ANSWER_DEADLINE_MS,
  POLL_PAUSE_MS,
  RESEND_PAUSE_MS,
  SEND_ATTEMPTS,
  requestCredential,
  type CredentialResponse,
  type RequestDeps,
  type RequestKind,
  type RequestState,
} from "./request.js";
