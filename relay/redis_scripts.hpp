#pragma once

#include <string>

namespace quib::relay_service::redis_scripts {

struct Script {
    std::string text;
    std::string sha1;  // hex, as EVALSHA takes it
};

// Lua run by Redis as one step each, so that a limit checked and the write it
// allows cannot interleave with another instance's. Every script takes the
// key prefix and the caller's clock (ms) as its first two arguments.
//
// Keys under the prefix:
//   seq          the last sequence number handed out
//   bytes        what the held data is charged against the memory budget
//   mb           mailboxes, scored by the expiry of their oldest frame
//   f:ID         a mailbox's frames, scored by seq, each "SEQ:EXPIRY:FRAME"
//   gr           groups, scored by the earliest expiry of anything in them
//   i:ID         a group's items in put order, each "EXPIRY:JSON"
//   p:ID         a group's present devices, scored by their expiry
//   rate:DEVICE  a device's request bucket: tokens and when they were counted
//   wake         the channel told "pID" after a post and "cID" after a close

// ARGV: prefix, now, mailbox, frame, frame ttl, max frames, max mailboxes, max bytes
// -> {refusal, seq}
const Script& send();
// ARGV: prefix, now, mailbox, after -> {seq, frame, seq, frame, ...}
const Script& recv();
// ARGV: prefix, now, mailbox
const Script& close();
// ARGV: prefix, now, group, device, on (1/0), presence ttl, max groups, max devices, max bytes
// -> {refusal, count}
const Script& presence();
// ARGV: prefix, now, group, item text, expiry, max items, max groups, max bytes -> refusal
const Script& put();
// ARGV: prefix, now, group -> {item text, ...}
const Script& list();
// ARGV: prefix, now, device, requests per second -> 1 allowed, 0 refused
const Script& admit();
// ARGV: prefix, now
const Script& sweep();

}  // namespace quib::relay_service::redis_scripts
